/*
 * Builds the bytes of the notes file from note texts, converting each body at most once however
 * many images share it. An image numbers its sections by position and lends out heads and lines as
 * views, joined only by the call that wants one string.
 */
#include "NotesImage.h"

#include "NotesFormat.h"

#include <algorithm>
#include <cstring>

namespace {

// The document's text with its lines separated by LF alone, in the system's encoding.
QByteArray LfBytes(QString raw) {
    raw.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return raw.toLocal8Bit();
}

} // namespace

TNoteBody::TNoteBody(QString raw) : Raw(std::move(raw)), FromWindow(true) {}

TNoteBody::TNoteBody(std::string text) : Bytes(std::move(text)), FromWindow(false) {}

std::string_view TNoteBody::Lines() const {
    // Concurrent callers wait here for the one conversion, so Bytes no longer changes once a view
    // of it is out.
    std::call_once(Made, [this] {
        std::string lines;
        if (FromWindow) {
            const QByteArray bytes = LfBytes(std::exchange(Raw, QString()));
            AppendNoteLinesFromLf(lines, std::string_view(bytes.data(), size_t(bytes.size())));
        } else {
            // The 4 is the last line's CR LF plus the empty line's; the sixteenth leaves room for
            // marked bytes, which grow to three.
            lines.reserve(Bytes.size() + Bytes.size() / 16 + 4);
            AppendNoteLines(lines, Bytes);
        }
        Bytes = std::move(lines);
    });
    return Bytes;
}

std::string NoteText(QString raw) {
    const QByteArray bytes = LfBytes(std::move(raw));
    const std::string_view lf(bytes.data(), size_t(bytes.size()));
    std::string text;
    // Exact, as each LF gains a CR: "a\nb" takes 3 + 1 bytes.
    text.reserve(lf.size() + size_t(std::count(lf.begin(), lf.end(), '\n')));
    size_t start = 0;
    for (size_t end; (end = lf.find('\n', start)) != std::string_view::npos; start = end + 1) {
        text += lf.substr(start, end - start);
        text += "\r\n";
    }
    text += lf.substr(start);
    return text;
}

void TNotesImage::Add(std::string_view placement, std::shared_ptr<const TNoteBody> body) {
    // Counted before the push, so numbers run from 1 without the gap that would stop the reader.
    Sections.push_back({NoteSectionHead(int(Sections.size()) + 1, placement), std::move(body)});
}

std::vector<std::string_view> TNotesImage::Pieces() const {
    std::vector<std::string_view> pieces;
    pieces.reserve(Sections.size() * 2);
    for (const TSection& section : Sections) {
        // The views point into this image, which must outlive them unchanged.
        pieces.push_back(section.Head);
        pieces.push_back(section.Body->Lines());
    }
    return pieces;
}

std::string TNotesImage::Bytes() const {
    std::string bytes;
    for (std::string_view piece : Pieces()) bytes += piece;
    return bytes;
}
