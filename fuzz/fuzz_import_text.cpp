// libFuzzer target: any bytes as a provider's delivery text. The bytes are decoded as an import
// decodes a file (byte-order mark, UTF-8, else GBK), fed to the reader both whole and in pieces of
// a size the input chooses, and every row is checked and planned, half of them as if stored already
// (so that rows are matched and updated). Nothing may crash, hang or read out of bounds, and both ways of
// feeding must give the same rows and the same lines passed over.
#include "core/transfer/ServerImport.h"
#include "core/transfer/ServerTextParser.h"
#include "core/transfer/TextDecoding.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {
QString render(const std::vector<ImportedServer>& rows)
{
    QString text;
    for (const ImportedServer& row : rows) {
        text += QString::number(row.Line) + u'|' + row.Address + u'|' + row.Account + u'|' + row.Password + u'|' +
                row.Remark + u'|' + row.Error + u'\n';
    }
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_import_text";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    if (size == 0)
        return 0;
    const int piece = 1 + data[0] % 64;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QString text;
    try {
        text = DecodeText(bytes);
    } catch (const std::exception&) {
        return 0;
    }

    std::vector<ImportedServer> whole;
    QStringList passedWhole;
    ReadImportText(
        text,
        [&whole](ImportedServer&& row) {
            PrepareServer(row);
            whole.push_back(std::move(row));
        },
        nullptr, {},
        [&passedWhole](PassedOverItem&& item) { passedWhole << QString::number(item.Line) + u'|' + item.Text; });

    std::vector<ImportedServer> pieces;
    QStringList passedPieces;
    ServerTextParser parser(
        [&pieces](ImportedServer&& row) {
            PrepareServer(row);
            pieces.push_back(std::move(row));
        },
        QString(),
        [&passedPieces](PassedOverItem&& item) { passedPieces << QString::number(item.Line) + u'|' + item.Text; });
    LineSplitter lines(
        [&parser](QStringView line, int number, bool overlong) { parser.AddLine(line, number, overlong); });
    for (qsizetype at = 0; at < text.size(); at += piece)
        lines.Add(QStringView(text).sliced(at, std::min<qsizetype>(piece, text.size() - at)));
    lines.Finish();
    parser.Finish();
    if (render(whole) != render(pieces) || passedWhole != passedPieces)
        std::abort();

    // Every other row as if stored already, so that the plan also matches, updates and compares passwords.
    ExistingServers existing;
    existing.Groups = {{QStringLiteral("1"), QStringLiteral("默认分组")}};
    for (size_t i = 0; i < whole.size(); i += 2) {
        ServerRecord record;
        record.ID = QString::number(i);
        record.GroupName = QStringLiteral("默认分组");
        record.IP = whole[i].Address;
        record.Port = QString::number(whole[i].Port.value_or(3389));
        record.Account = (i / 2) % 2 ? QString() : QStringLiteral("administrator");
        record.HostName = whole[i].HostName;
        record.PWD = QStringLiteral("x");
        record.EndDate = QStringLiteral("1900000000");
        existing.Add(record);
    }
    existing.ReadPassword = [](const QString& cipher) -> std::optional<QString> { return cipher; };
    ImportOptions options;
    options.Group = QStringLiteral("默认分组");
    options.SourceGroups = true;
    for (const bool update : {true, false}) {
        options.Update = update;
        const ImportPlan plan = PlanImport(whole, options, existing);
        if (plan.New + plan.Updates + plan.Duplicates + plan.Errors != int(whole.size()) || (!update && plan.Updates))
            std::abort();
        for (const ImportRowPlan& row : plan.Rows) {
            if ((row.Fate == ImportFate::Update) != !row.UpdateID.isEmpty())
                std::abort();
        }
    }
    return 0;
}
