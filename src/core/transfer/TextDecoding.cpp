/*
 * Detects the encoding of an import's bytes and turns them into numbered lines. Detection takes a
 * byte-order mark first, else runs every byte through a strict UTF-8 check and falls back to GBK.
 * DecodeText decodes a text held whole in memory. ReadLines feeds a device piece by piece through
 * one decoder into a LineSplitter, which carries an open line and a pending CR from one piece to
 * the next. SplitLines splits a string already in memory in the same way.
 */
#include "core/transfer/TextDecoding.h"

#include <QIODevice>
#include <QStringDecoder>

#include <stdexcept>

namespace {
// 1 MiB is the unit that detection and ReadLines read a device in, which keeps their memory
// bounded.
constexpr qint64 PieceSize = 1 << 20;

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF, no sequence cut short.
class Utf8Validator
{
public:
    bool Add(QByteArrayView bytes)
    {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            // need_ counts the continuation bytes the current sequence still owes; zero means this
            // byte starts a new one.
            if (need_ == 0) {
                if (b < 0x80)
                    continue;
                // The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates
                // (ED) and code points past U+10FFFF (F4). C0, C1 and F5 to FF fall through to
                // false.
                if (b >= 0xC2 && b <= 0xDF)
                    expect(1, 0x80, 0xBF);
                else if (b == 0xE0)
                    expect(2, 0xA0, 0xBF);
                else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
                    expect(2, 0x80, 0xBF);
                else if (b == 0xED)
                    expect(2, 0x80, 0x9F);
                else if (b == 0xF0)
                    expect(3, 0x90, 0xBF);
                else if (b >= 0xF1 && b <= 0xF3)
                    expect(3, 0x80, 0xBF);
                else if (b == 0xF4)
                    expect(3, 0x80, 0x8F);
                else
                    return false;
            } else {
                // Only the first continuation byte can have a narrowed range; the ones after it go
                // back to 80..BF. Example: ED A0 fails here because A0 is above 9F.
                if (b < low_ || b > high_)
                    return false;
                low_ = 0x80;
                high_ = 0xBF;
                --need_;
            }
        }
        return true;
    }
    // False when the input ended inside a sequence, such as a lone trailing E4.
    bool Complete() const { return need_ == 0; }

private:
    void expect(int need, unsigned char low, unsigned char high)
    {
        need_ = need;
        low_ = low;
        high_ = high;
    }
    int need_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
};

std::optional<TextEncoding> byteOrderMark(QByteArrayView start)
{
    if (start.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8;
    if (start.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (start.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16BE;
    return std::nullopt;
}

QStringDecoder decoderFor(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QStringDecoder(QStringConverter::Utf8);
    case TextEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE);
    case TextEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE);
    case TextEncoding::Gbk:
        break;
    }
    QStringDecoder gbk("GB18030");
    if (!gbk.isValid())
        throw std::runtime_error("this build of Qt cannot decode GBK");
    return gbk;
}
}  // namespace

QString EncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case TextEncoding::Gbk:
        break;
    }
    return QStringLiteral("GBK");
}

TextEncoding DetectEncoding(QByteArrayView bytes)
{
    if (const std::optional<TextEncoding> marked = byteOrderMark(bytes))
        return *marked;
    Utf8Validator utf8;
    return utf8.Add(bytes) && utf8.Complete() ? TextEncoding::Utf8 : TextEncoding::Gbk;
}

TextEncoding DetectEncoding(QIODevice& device)
{
    device.seek(0);
    // peek does not move the position, so the scan below still starts at 0.
    const QByteArray start = device.peek(4);
    if (const std::optional<TextEncoding> marked = byteOrderMark(start))
        return *marked;
    Utf8Validator utf8;
    bool valid = true;
    // The loop stops at the first piece that fails, so a large GBK file is usually not read to its
    // end.
    while (valid && !device.atEnd()) {
        const QByteArray piece = device.read(PieceSize);
        if (piece.isEmpty())
            break;
        valid = utf8.Add(piece);
    }
    device.seek(0);
    return valid && utf8.Complete() ? TextEncoding::Utf8 : TextEncoding::Gbk;
}

QString DecodeText(QByteArrayView bytes, TextEncoding* used)
{
    const TextEncoding encoding = DetectEncoding(bytes);
    if (used)
        *used = encoding;
    QStringDecoder decoder = decoderFor(encoding);
    QString text = decoder.decode(bytes);
    // A U+FEFF still leading the decoded text is dropped so that it cannot become part of the
    // first line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

void LineSplitter::Add(QStringView text)
{
    const QChar* data = text.data();
    qsizetype i = 0;
    while (i < text.size()) {
        // A CR followed by LF is a single break, even across calls. With pieces "a\r" and "\nb",
        // "a" is given out at the CR and this LF is skipped, so no empty line appears.
        if (afterCR_) {
            afterCR_ = false;
            if (data[i] == u'\n') {
                ++i;
                continue;
            }
        }
        qsizetype end = i;
        while (end < text.size() && data[end] != u'\n' && data[end] != u'\r')
            ++end;
        if (end > i) {
            pending_ = true;
            if (!overlong_) {
                // Past MaxLineLength the line's characters are dropped and later ones ignored
                // until its break, so memory never exceeds one line's limit.
                if (current_.size() + (end - i) > MaxLineLength) {
                    overlong_ = true;
                    current_ = QString();
                } else {
                    current_.append(text.sliced(i, end - i));
                }
            }
        }
        // No break is left in this piece, so the line stays open in current_ for the next Add or
        // Finish.
        if (end == text.size())
            break;
        afterCR_ = data[end] == u'\r';
        emitLine();
        i = end + 1;
    }
}

void LineSplitter::Finish()
{
    // A text that ends with a break leaves nothing pending, so no empty last line is given out.
    if (pending_)
        emitLine();
}

void LineSplitter::emitLine()
{
    ++number_;
    sink_(overlong_ ? QStringView() : QStringView(current_), number_, overlong_);
    current_.clear();
    overlong_ = false;
    pending_ = false;
}

bool ReadLines(QIODevice& device, TextEncoding encoding, const LineSplitter::Sink& sink,
               const std::function<void(qint64)>& progress, const std::atomic<bool>* cancel)
{
    QStringDecoder decoder = decoderFor(encoding);
    LineSplitter lines(sink);
    qint64 read = 0;
    bool first = true;
    while (!device.atEnd()) {
        // On cancel Finish is skipped, so a partial last line is never given out.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const QByteArray piece = device.read(PieceSize);
        if (piece.isEmpty())
            break;
        read += piece.size();
        // The decoder keeps its state between calls, so a sequence cut at a piece edge is
        // completed by the next piece.
        const QString text = decoder(piece);
        QStringView view(text);
        if (first && !view.isEmpty()) {
            first = false;
            if (view.front() == QChar(0xFEFF))
                view = view.sliced(1);
        }
        lines.Add(view);
        if (progress)
            progress(read);
    }
    lines.Finish();
    return true;
}

void SplitLines(QStringView text, const LineSplitter::Sink& sink)
{
    int number = 0;
    qsizetype i = 0;
    const QChar* data = text.data();
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && data[end] != u'\n' && data[end] != u'\r')
            ++end;
        ++number;
        const qsizetype length = end - i;
        // An overlong line still takes its number, so later lines keep theirs.
        if (length > LineSplitter::MaxLineLength)
            sink(QStringView(), number, true);
        else
            sink(text.sliced(i, length), number, false);
        if (end == text.size())
            break;
        i = end + 1;
        // CR LF is one break. A text ending with a break yields no empty last line, as in
        // LineSplitter.
        if (data[end] == u'\r' && i < text.size() && data[i] == u'\n')
            ++i;
    }
}
