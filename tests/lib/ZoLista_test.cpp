/*
 * Tests the doubly linked list of text lines together with its cursor, the pair of Current (a node
 * or null) and Index (its position from 1). Most tests fill a list, set the cursor by hand with
 * Place, make one move or insert, and then check texts, links and cursor. Walk does the structural
 * check and collects the texts, so it has to succeed before they are compared. Null for Current is
 * a valid state with its own meaning: Next starts at the front, Prev at the back, and Insert
 * appends.
 */
#include "ZoLista.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zo;

namespace {

using Texts = std::vector<std::string>;

// Leaves the cursor on the last node added, so a test that needs it elsewhere must move it
// afterwards.
void Fill(TLista& list, const Texts& texts) {
    for (const std::string& t : texts) list.Add(t);
}

// The texts from First to Last, after checking that the links agree both ways and with Count.
testing::AssertionResult Walk(const TLista& list, Texts& texts) {
    texts.clear();
    // An empty list has both ends null and any other list has neither; one alone means that an
    // insert or Done updated only one end.
    if ((list.First == nullptr) != (list.Last == nullptr))
        return testing::AssertionFailure() << "only one of First and Last is set";
    if (list.First != nullptr && list.First->Prev != nullptr)
        return testing::AssertionFailure() << "First has a Prev";
    const TListaRivi* prev = nullptr;
    for (const TListaRivi* node = list.First; node != nullptr; node = node->Next) {
        if (node->Prev != prev)
            return testing::AssertionFailure()
                   << "Prev of node " << texts.size() + 1 << " is wrong";
        // Keeps the walk from running forever if the links form a ring. With a Count of 3 it gives
        // up at the fifth node; a list just one node too long is caught by the comparison at the
        // end.
        if (texts.size() > size_t(list.Count))
            return testing::AssertionFailure() << "more nodes than Count";
        texts.push_back(node->Text);
        prev = node;
    }
    // Holds for the empty list too, where both are null.
    if (prev != list.Last) return testing::AssertionFailure() << "Last is not the final node";
    if (texts.size() != size_t(list.Count))
        return testing::AssertionFailure() << texts.size() << " nodes but Count " << list.Count;
    return testing::AssertionSuccess();
}

// Puts the cursor on node `pos` (1-based) without the moves under test; 0 means no cursor.
void Place(TLista& list, int pos) {
    list.Current = nullptr;
    list.Index = pos; // 0 without a cursor, so a move that forgets to renumber shows
    if (pos == 0) return;
    list.Current = list.First;
    // The list must have at least pos nodes, since the steps are not checked for the end.
    for (int i = 1; i < pos; ++i) list.Current = list.Current->Next;
}

// Counts from the front without using Index, so that Index can be checked against it. A null or
// foreign node gives 0.
int PositionOf(const TLista& list, const TListaRivi* node) {
    int pos = 1;
    for (const TListaRivi* n = list.First; n != nullptr; n = n->Next, ++pos)
        if (n == node) return pos;
    return 0;
}

TEST(TLista, AddAppendsAndMovesTheCursorToTheNewNode) {
    TLista list;
    Texts texts;
    EXPECT_TRUE(Walk(list, texts));
    EXPECT_TRUE(texts.empty());
    for (int i = 1; i <= 3; ++i) {
        list.Add(std::to_string(i));
        EXPECT_EQ(list.Current, list.Last);
        EXPECT_EQ(list.Index, i);
    }
    ASSERT_TRUE(Walk(list, texts));
    EXPECT_EQ(texts, (Texts{"1", "2", "3"}));
}

TEST(TLista, NextAndPrevStopWhereTheyGotTo) {
    struct Case {
        int start; // 0: no cursor
        bool forward;
        int n;
        int returned; // position of the node returned, 0 for nullptr
        int cursor;
    };
    // A move that runs out of nodes returns null but keeps the ground it gained: from 2, Next(3)
    // reaches node 4 after two steps, finds no third, and leaves the cursor there. Without a
    // cursor, n is not counted out: Next(3) lands on node 1. Next(0) returns the current node.
    const Case cases[] = {
        {0, true, 1, 1, 1},  {0, true, 3, 1, 1}, // without a cursor the move counts as complete
        {2, true, 2, 4, 4},  {2, true, 3, 0, 4},  {4, true, 1, 0, 4},  {1, true, 0, 1, 1},
        {0, false, 1, 4, 4}, {3, false, 2, 1, 1}, {3, false, 5, 0, 1}, {1, false, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.forward ? "Next(" : "Prev(") << c.n << ") from " << c.start);
        TLista list;
        Fill(list, {"a", "b", "c", "d"});
        Place(list, c.start);
        TListaRivi* got = c.forward ? list.Next(c.n) : list.Prev(c.n);
        EXPECT_EQ(got == nullptr ? 0 : PositionOf(list, got), c.returned);
        EXPECT_EQ(PositionOf(list, list.Current), c.cursor);
        EXPECT_EQ(list.Index, c.cursor);
    }
}

TEST(TLista, NextOnAnEmptyListFindsNothing) {
    TLista list;
    EXPECT_EQ(list.Next(1), nullptr);
    EXPECT_EQ(list.Current, nullptr);
    // The move starts numbering at 1 even though there is no node, so Index alone does not tell
    // whether there is a cursor; Current does.
    EXPECT_EQ(list.Index, 1);
}

TEST(TLista, InsertGoesBeforeTheCursorAndTakesItsPosition) {
    struct Case {
        Texts before;
        int cursor; // 0: no cursor
        Texts after;
        int index;
    };
    // The new node pushes the cursor's node one place back, so Index keeps its value: with the
    // cursor on 2, "x" becomes 2 and "b" becomes 3. When it appends instead, Index is the new
    // count, 4.
    const Case cases[] = {
        {{}, 0, {"x"}, 1},
        {{"a", "b", "c"}, 1, {"x", "a", "b", "c"}, 1},
        {{"a", "b", "c"}, 2, {"a", "x", "b", "c"}, 2},
        {{"a", "b", "c"}, 3, {"a", "b", "x", "c"}, 3},
        {{"a", "b", "c"}, 0, {"a", "b", "c", "x"}, 4}, // no cursor: appends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before.size() << " nodes, cursor " << c.cursor);
        TLista list;
        Fill(list, c.before);
        Place(list, c.cursor);
        list.Insert("x");
        Texts texts;
        ASSERT_TRUE(Walk(list, texts));
        EXPECT_EQ(texts, c.after);
        EXPECT_EQ(list.Index, c.index);
        ASSERT_NE(list.Current, nullptr);
        EXPECT_EQ(list.Current->Text, "x");
        EXPECT_EQ(PositionOf(list, list.Current), c.index);
    }
}

TEST(TLista, AddAfterInsertIntoAnEmptyListAppends) {
    TLista list;
    // The first insert must set Last as well as First, or the Add that follows would have nothing
    // to link to.
    list.Insert("a");
    list.Add("b");
    list.Insert("c"); // before "b"
    Texts texts;
    ASSERT_TRUE(Walk(list, texts));
    EXPECT_EQ(texts, (Texts{"a", "c", "b"}));
    EXPECT_EQ(list.Index, 2);
}

TEST(TLista, WalksFromNoCursorVisitAllInOrder) {
    TLista list;
    Fill(list, {"a", "b", "c", "d"});

    Texts seen;
    // Next(1) first lands on "a". After "d" it returns null and leaves the cursor on "d", so the
    // loop has to test the result and not Current.
    list.Current = nullptr;
    while (list.Next(1) != nullptr) seen.push_back(list.Current->Text);
    EXPECT_EQ(seen, (Texts{"a", "b", "c", "d"}));

    // The plain cursor walk leaves Index alone.
    seen.clear();
    // A value that no position in a list of four nodes can have, so any renumbering would show.
    list.Index = 7;
    for (list.ToFirst(); !list.AtEnd(); list.Advance()) seen.push_back(list.CurrentText());
    EXPECT_EQ(seen, (Texts{"a", "b", "c", "d"}));
    EXPECT_EQ(list.Index, 7);
    // Advance, unlike Next, moves off the last node, and past the end the text reads as empty.
    EXPECT_EQ(list.CurrentText(), "");
}

TEST(TLista, DoneEmptiesTheListForReuse) {
    TLista list;
    Fill(list, {"a", "b", "c"});
    list.Insert("d");
    list.Done();
    Texts texts;
    ASSERT_TRUE(Walk(list, texts));
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(list.Current, nullptr);
    EXPECT_EQ(list.Index, 0);

    // The first Add after Done must build the list from nothing, with no link to a released node.
    list.Add("e");
    ASSERT_TRUE(Walk(list, texts));
    EXPECT_EQ(texts, (Texts{"e"}));
    // The destructor releases what is left; the leak checker watches both.
}

// A list of many thousand lines, as a large file gives, with inserts among them: the links
// and texts stay right however the nodes are stored, and the list can be filled again.
TEST(TLista, ManyNodesKeepTheirOrderAndTexts) {
    TLista list;
    Texts expected;
    // The second round fills the list again after Done, so nodes or texts left from the first
    // would show up in the comparison.
    for (int round = 0; round < 2; ++round) {
        list.Done();
        expected.clear();
        for (int i = 0; i < 5000; ++i) {
            const std::string text = "line " + std::to_string(i) + std::string(size_t(i % 40), 'x');
            list.Add(text);
            expected.push_back(text);
        }
        // "inserted" takes position 2500 counted from 1, which is offset 2499 in the vector. With
        // the append after it, each round ends at 5002 nodes.
        Place(list, 2500);
        list.Insert("inserted");
        expected.insert(expected.begin() + 2499, "inserted");
        list.Current = nullptr;
        list.Insert("at the end");
        expected.push_back("at the end");
        Texts texts;
        ASSERT_TRUE(Walk(list, texts));
        EXPECT_EQ(texts, expected);
    }
}

} // namespace
