/*
 * Nodes are carved from blocks and linked by pointers, while Current, Index and Count are updated
 * with each insertion or counted move. A node's address stays fixed until Done, because growth
 * adds a block and never moves existing ones.
 */
#include "ZoLista.h"

#include <algorithm>

namespace zo {

void TLista::Init() {
    Current = First = Last = nullptr;
    Index = Count = 0;
}

void TLista::Done() {
    Blocks.clear();
    // Both return to zero together, so the next NewNode allocates a block instead of indexing into
    // an empty Blocks.
    BlockSize = UsedInBlock = 0;
    Init();
}

TListaRivi* TLista::NewNode(std::string text) {
    if (UsedInBlock == BlockSize) {
        // Sizes run 8, 16, 32 and so on up to 1024, then stay there.
        BlockSize = BlockSize == 0 ? 8 : std::min<std::size_t>(BlockSize * 2, 1024);
        Blocks.push_back(std::make_unique<TListaRivi[]>(BlockSize));
        UsedInBlock = 0;
    }
    TListaRivi* node = &Blocks.back()[UsedInBlock++];
    node->Text = std::move(text);
    return node;
}

void TLista::Add(std::string text) {
    TListaRivi* node = NewNode(std::move(text));
    node->Prev = Last;
    if (First != nullptr)
        Last->Next = node;
    else
        First = node;
    Last = node;
    Current = node;
    ++Count;
    Index = Count;
}

void TLista::Insert(std::string text) {
    TListaRivi* node = NewNode(std::move(text));
    node->Next = Current;
    ++Count;
    if (Current != nullptr) {
        node->Prev = Current->Prev;
        if (node->Prev != nullptr)
            node->Prev->Next = node;
        else
            First = node;
        // Index stays: inserting at position 3 of 5 gives Count 6 with the new node at 3.
        Current->Prev = node;
    } else if (First != nullptr) {
        node->Prev = Last;
        Last->Next = node;
        Last = node;
        Index = Count;
    } else {
        First = Last = node;
        Index = 1;
    }
    Current = node;
}

TListaRivi* TLista::Next(int n) {
    if (Current == nullptr) {
        Current = First;
        Index = 1;
        return Current;
    }
    int steps = 0;
    while (steps < n && Current->Next != nullptr) {
        Current = Current->Next;
        ++Index;
        ++steps;
    }
    // From position 4 of 5, Next(3) takes one step, stays on 5 and returns nullptr.
    return steps < n ? nullptr : Current;
}

TListaRivi* TLista::Prev(int n) {
    if (Current == nullptr) {
        Current = Last;
        Index = Count;
        return Current;
    }
    int steps = 0;
    while (steps < n && Current->Prev != nullptr) {
        Current = Current->Prev;
        --Index;
        ++steps;
    }
    return steps < n ? nullptr : Current;
}

const std::string& TLista::CurrentText() const {
    // Static, so the returned reference outlives the call.
    static const std::string empty;
    return Current != nullptr ? Current->Text : empty;
}

} // namespace zo
