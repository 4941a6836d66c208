// The notes file as the windows hand it to the store: each note's section as its head and its
// body, kept apart. A note's body is taken from its window as the document holds the text,
// which is quick, and made into the file's lines only where the file is written, off the
// window thread; an unchanged note hands the same body to the next save, lines made already.
#pragma once

#include <memory>
#include <mutex>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class TNoteBody {
public:
    // The text of a note's document as QTextDocument::toRawText gives it.
    explicit TNoteBody(QString raw);
    // A note's text in the system's 8-bit encoding, lines separated by CR LF.
    explicit TNoteBody(std::string text);
    TNoteBody(const TNoteBody&) = delete;
    TNoteBody& operator=(const TNoteBody&) = delete;

    // The note's lines as its section holds them, the empty line that ends it included. Made
    // at the first call, on whichever thread makes it; any thread may call.
    std::string_view Lines() const;

private:
    mutable std::once_flag Made;
    mutable QString Raw;
    mutable std::string Bytes; // the CR LF text until the lines are made, then the lines
    const bool FromWindow;
};

// A note's text, as the notes file keeps it (see TNoteBody), from its document's raw text.
std::string NoteText(QString raw);

struct TNotesImage {
    struct TSection {
        std::string Head;
        std::shared_ptr<const TNoteBody> Body;
        // The same body object: an unchanged note.
        bool operator==(const TSection&) const = default;
    };
    std::vector<TSection> Sections;

    bool operator==(const TNotesImage&) const = default;
    // Adds the next note.
    void Add(std::string_view placement, std::shared_ptr<const TNoteBody> body);
    // The file's bytes in pieces, in order; makes each body's lines not made yet.
    std::vector<std::string_view> Pieces() const;
    std::string Bytes() const;
};
