#pragma once
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>

class QIODevice;

// The encodings an import reads without asking: UTF-8 with or without a byte-order mark, UTF-16
// with one, and GBK (what Chinese spreadsheet programs save CSV files in; read as GB18030, its
// superset).
enum class TextEncoding
{
    Utf8,
    Utf16LE,
    Utf16BE,
    Gbk,
};

QString EncodingName(TextEncoding encoding);  // for the preview: "UTF-8", "GBK", …

// The encoding of a whole text: its byte-order mark when it has one, else UTF-8 when every byte
// sequence is valid UTF-8, else GBK. The device is read from its start and left there again.
TextEncoding DetectEncoding(QIODevice& device);
TextEncoding DetectEncoding(QByteArrayView bytes);

// A whole text in memory, in the encoding DetectEncoding finds (a byte-order mark is dropped).
// Throws std::runtime_error when GBK is needed and this build of Qt cannot decode it.
QString DecodeText(QByteArrayView bytes, TextEncoding* used = nullptr);

// Lines of a text, as they arrive: without their break (CR LF, LF or a lone CR), numbered from 1.
// A line longer than MaxLineLength characters is not kept: it arrives empty, marked overlong, so
// that one endless line can neither exhaust memory nor stop the rest of the text.
class LineSplitter
{
public:
    static constexpr qsizetype MaxLineLength = 64 * 1024;
    using Sink = std::function<void(QStringView line, int number, bool overlong)>;

    explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}
    void Add(QStringView text);
    void Finish();  // the last line, when the text does not end with a break
    int Lines() const { return number_; }

private:
    void emitLine();

    Sink sink_;
    QString current_;
    bool overlong_ = false;
    bool afterCR_ = false;
    bool pending_ = false;  // characters of a line not yet given out
    int number_ = 0;
};

// Reads a device in pieces, decodes it and hands out its lines; the memory used stays bounded
// whatever the size of the file. progress (may be empty) gets the bytes read so far; cancel (may
// be null) stops the reading between pieces. Returns false when it was cancelled.
bool ReadLines(QIODevice& device, TextEncoding encoding, const LineSplitter::Sink& sink,
               const std::function<void(qint64 bytesRead)>& progress = {}, const std::atomic<bool>* cancel = nullptr);
// The same for a text already in memory (pasted); no byte-order mark is looked for.
void SplitLines(QStringView text, const LineSplitter::Sink& sink);
