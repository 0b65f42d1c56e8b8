// libFuzzer target: any bytes as another manager's file. The first byte picks the reader (RDCMan,
// mRemoteNG, also its bare Base64 form, a connection file, a Remmina profile); the rest is its file.
// Nothing may crash, hang or read out of bounds; every row the readers give must pass or fail the
// import's checks cleanly, and what they pass over is of a known kind.
#include "core/transfer/ForeignFiles.h"
#include "core/transfer/ServerImport.h"
#include "core/transfer/TextDecoding.h"

#include <QBuffer>
#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_foreign_files";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    std::vector<ImportedServer> rows;
    int passed = 0;
    ForeignReading reading;
    reading.Passed = [&passed](PassedOverItem&& item) {
        if (item.Kind >= PassedOverKind::Count)
            std::abort();
        ++passed;
    };
    reading.KdfBudget = 20000;  // a few derivations a run, so that the fuzzer keeps its pace
    switch (data[0] % 4) {
    case 0:
    case 1: {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        // mRemoteNG's bare Base64 form is read too when the bytes are Base64 alone.
        rows = data[0] % 4 == 0 ? ReadRDCMan(buffer, QStringLiteral("f.rdg"), reading)
                                : ReadMRemoteNG(buffer, QStringLiteral("f.xml"), reading);
        break;
    }
    case 2:
    case 3:
        try {
            const QString text = DecodeText(bytes);
            rows = data[0] % 4 == 2 ? ReadRdpFile(text, QStringLiteral("f.rdp"))
                                    : ReadRemmina(text, QStringLiteral("f.remmina"), reading.Passed);
        } catch (const std::exception&) {
            return 0;
        }
        break;
    }
    for (ImportedServer& row : rows) {
        PrepareServer(row);
        if (!row.Password.isEmpty() && row.Withheld != PasswordLeftEmpty::No)
            std::abort();  // a password left empty is empty
    }
    PassedOverCounts counts;
    counts[PassedOverKind::Text] = passed;
    PassedOverSummary(counts, rows);
    return 0;
}
