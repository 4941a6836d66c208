// TLista: a doubly linked list of text lines with a built-in cursor, as the INI code edits a
// file in place through it. The list owns its nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zo {

struct TListaRivi {
    std::string Text;
    TListaRivi* Prev = nullptr;
    TListaRivi* Next = nullptr;
};

class TLista {
public:
    TListaRivi* Current = nullptr; // none: the cursor stands before the list
    TListaRivi* First = nullptr;
    TListaRivi* Last = nullptr;
    std::int32_t Index = 0; // 1-based position of Current as the operations keep it
    std::int32_t Count = 0;

    TLista() = default;
    TLista(const TLista&) = delete;
    TLista& operator=(const TLista&) = delete;
    ~TLista() { Done(); }

    // Forgets every node without releasing it: only for fresh storage.
    void Init();
    // Releases every node and leaves the list empty.
    void Done();
    // Appends a node, which becomes Current.
    void Add(std::string text);
    // Inserts a node before Current (at the end without a Current); it becomes Current and
    // takes the old node's position number.
    void Insert(std::string text);
    // Moves the cursor n nodes forward (back). Without a Current the cursor goes to the first
    // (last) node and the move counts as complete. Returns the new Current, or nullptr when
    // fewer than n steps could be taken; the cursor then stays where it got to.
    TListaRivi* Next(int n);
    TListaRivi* Prev(int n);

    // Cursor walk: moves Current only, Index is left as it was.
    void ToFirst() { Current = First; }
    void Advance() { Current = Current->Next; }
    bool AtEnd() const { return Current == nullptr; }
    const std::string& CurrentText() const;

private:
    TListaRivi* NewNode(std::string text);

    // Nodes come from blocks that grow with the list: a file of many thousand lines is a few
    // hundred allocations instead of one per line, and Done releases them at once.
    std::vector<std::unique_ptr<TListaRivi[]>> Blocks;
    std::size_t BlockSize = 0;
    std::size_t UsedInBlock = 0;
};

} // namespace zo
