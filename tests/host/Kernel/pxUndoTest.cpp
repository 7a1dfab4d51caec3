/*
 * Tests the undo classes: commands, groups of commands, the indexed stacks that run and own them,
 * and the translatable strings that name them. Commands write their steps and their deletion into
 * a trace, and tests compare it as a whole to pin order and ownership. A command given to
 * addOrExecute is run at once and from then on belongs to the stack, which deletes it when it is
 * cleared or when a new step drops it.
 */
#include "Kernel/pxMessage.h"
#include "Undo/pxMultiCommand.h"
#include "Undo/pxUndoCommand.h"
#include "Undo/pxUndoStack.h"
#include "Undo/pxUndoString.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>
#include <QUndoStack>

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// Writes "<name>.redo" / "<name>.undo" into a shared trace and "<name>.gone"
// when deleted.
class StepCommand : public pxUndoCommand {
public:
    // The base is initialised before the members, so name is read for the text before it is moved
    // from.
    StepCommand(std::string name, Trace& trace, QUndoCommand* parent = nullptr)
        : pxUndoCommand(QString::fromStdString(name), parent), m_name(std::move(name)), m_trace(trace) {}
    // The trace must outlive the command, as even the destructor writes to it.
    ~StepCommand() override { m_trace.push_back(m_name + ".gone"); }

protected:
    void doRedo() override { m_trace.push_back(m_name + ".redo"); }
    void doUndo() override { m_trace.push_back(m_name + ".undo"); }

private:
    std::string m_name;
    Trace& m_trace;
};

// A second command type, needed to show that ids differ between types.
class OtherCommand : public pxUndoCommand {};

class UndoTest : public testing::Test {
protected:
    // A stack of its own, so that the scene's history stays untouched.
    pxUndoStack& stack() { return pxUndoStack::get(41); }
    void SetUp() override { stack().clear(); }
    // Deletes the commands while the trace member still exists; their destructors write into it.
    void TearDown() override { stack().clear(); }

    // Builds a callback that notes whether it was told of an undo or a redo. It keeps a pointer to
    // the fixture, so it must not be called after the test ends.
    std::function<void(bool)> recorder(const std::string& name) {
        return [this, name](bool undone) {
            trace.push_back(name + (undone ? ".changed(undo)" : ".changed(redo)"));
        };
    }

    Trace trace;
};

TEST_F(UndoTest, MultiCommandRunsChildrenInOrderAndReportsOnceAfterTheGroup) {
    auto* multi = new pxMultiCommand(pxUndoString("Create Smart Reference", "Reference Commands"));
    auto* first = new StepCommand("a", trace);
    // Only "a" has a callback of its own. It fires straight after that child's step, whereas the
    // group's callback waits for the last child.
    first->setChangedCB(recorder("a"));
    multi->addCommand(first);
    multi->addCommand(new StepCommand("b", trace));
    multi->addCommand(new StepCommand("c", trace));
    multi->setChangedCB(recorder("multi"));
    EXPECT_EQ(multi->commandCount(), 3);

    stack().addOrExecute(multi);
    EXPECT_EQ(trace, (Trace{"a.redo", "a.changed(redo)", "b.redo", "c.redo", "multi.changed(redo)"}));
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().index(), 1);
    EXPECT_EQ(stack().undoText(), "Create Smart Reference");
    EXPECT_EQ(stack().text(0), "Create Smart Reference");
    EXPECT_TRUE(stack().canUndo());
    EXPECT_FALSE(stack().canRedo());

    trace.clear();
    stack().undo();
    // Undo walks the children backwards, so "a" and its callback come last, followed by the
    // group's callback.
    EXPECT_EQ(trace, (Trace{"c.undo", "b.undo", "a.undo", "a.changed(undo)", "multi.changed(undo)"}));
    EXPECT_FALSE(stack().canUndo());
    EXPECT_TRUE(stack().canRedo());
    EXPECT_EQ(stack().index(), 0);
    EXPECT_EQ(stack().stack()->redoText(), "Create Smart Reference");

    trace.clear();
    stack().redo();
    EXPECT_EQ(trace, (Trace{"a.redo", "a.changed(redo)", "b.redo", "c.redo", "multi.changed(redo)"}));

    trace.clear();
    stack().clear();
    EXPECT_EQ(stack().count(), 0);
    // Clearing deletes the group and, through it, each child once, without undoing anything first.
    EXPECT_EQ(trace, (Trace{"a.gone", "b.gone", "c.gone"}));
}

TEST_F(UndoTest, ChildrenBuiltWithTheGroupAsParentRunBeforeAddedOnesAndAreNotOwnedTwice) {
    auto* multi = new pxMultiCommand(pxUndoString("Group", "Test"));
    // Passing the group as parent already makes this a child, ahead of those added later through
    // addCommand.
    auto* parented = new StepCommand("parented", trace, multi);
    multi->addCommand(new StepCommand("added", trace));
    multi->addCommand(parented); // already the group's; must not be run or deleted twice
    // Null and the group itself are ignored, so the count stays at 2. A group that contained
    // itself would run without end.
    multi->addCommand(nullptr);
    multi->addCommand(multi);
    EXPECT_EQ(multi->commandCount(), 2);

    stack().addOrExecute(multi);
    stack().undo();
    EXPECT_EQ(trace, (Trace{"parented.redo", "added.redo", "added.undo", "parented.undo"}));
    trace.clear();
    stack().clear();
    // Two entries, one deletion for each child; a child owned twice would be deleted twice.
    EXPECT_EQ(trace.size(), 2u);
}

TEST_F(UndoTest, SeveralStepsUndoNewestFirst) {
    for (const char* name : {"one", "two", "three"})
        stack().addOrExecute(new StepCommand(name, trace));
    // Adds no step, so the count stays at 3.
    stack().addOrExecute(nullptr);
    EXPECT_EQ(stack().count(), 3);
    EXPECT_EQ(stack().undoText(), "three");
    stack().undo();
    stack().undo();
    // Two undos leave one step done: "one" is next to undo and "two" next to redo.
    EXPECT_EQ(stack().undoText(), "one");
    EXPECT_EQ(stack().redoText(), "two");
    // A new step drops the undone ones.
    stack().addOrExecute(new StepCommand("four", trace));
    // "one" and "four" remain.
    EXPECT_EQ(stack().count(), 2);
    // The new step runs first; then the dropped steps end, newest first.
    EXPECT_EQ(trace, (Trace{"one.redo", "two.redo", "three.redo", "three.undo", "two.undo", "four.redo",
                            "three.gone", "two.gone"}));
}

TEST_F(UndoTest, StacksAreCreatedOnDemandAndKeptPerIndex) {
    EXPECT_EQ(&pxUndoStack::get(0), &pxUndoStack::get(0));
    EXPECT_NE(&pxUndoStack::get(0), &stack());
    stack().addOrExecute(new StepCommand("one", trace));
    // Index 42 is created by this very call and starts empty, although stack 41 holds a step.
    EXPECT_EQ(pxUndoStack::get(42).count(), 0);
    // Reaches the stack at index 41 too, and deletes its command.
    pxUndoStack::clearAll();
    EXPECT_EQ(stack().count(), 0);
    EXPECT_EQ(trace, (Trace{"one.redo", "one.gone"}));
}

TEST(pxUndoCommandTest, MakeIdIsStablePerTypeAndDistinctBetweenTypes) {
    const int step = pxUndoCommand::makeId(typeid(StepCommand));
    const int other = pxUndoCommand::makeId(typeid(OtherCommand));
    // Ids start at 1000, well clear of the -1 that a command without an id reports.
    EXPECT_GE(step, 1000);
    EXPECT_GE(other, 1000);
    EXPECT_NE(step, other);
    EXPECT_EQ(pxUndoCommand::makeId(typeid(StepCommand)), step);
    EXPECT_EQ(pxUndoCommand::makeId(std::type_index(typeid(OtherCommand))), other);
}

TEST(pxUndoCommandTest, DescriptionAndMessageFollowTheText) {
    Trace trace;
    // Declared after trace so that it is destroyed first: it deletes its child, whose destructor
    // still writes to the trace.
    QUndoCommand parent;
    auto* command = new StepCommand("first", trace, &parent); // owned by parent
    EXPECT_EQ(command->parent(), &parent);
    EXPECT_EQ(StepCommand("alone", trace).parent(), nullptr);
    EXPECT_EQ(command->getDescription(), "first");
    command->setDescription("renamed");
    EXPECT_EQ(command->text(), "renamed");
    // Built after the rename, so it has to carry the new text and not the one from the
    // constructor.
    const pxMessage message = command->makeMessage();
    QString text;
    int id = 0;
    EXPECT_TRUE(message.get("text", text));
    EXPECT_TRUE(message.get("id", id));
    EXPECT_EQ(text, "renamed");
    // Qt's default id, which means that the command does not merge with others; makeId is not
    // applied by itself.
    EXPECT_EQ(id, -1);
}

// Answers every text of one context with a marked version of it.
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* = nullptr,
                      int = -1) const override {
        // A null string tells Qt that there is no translation here, so it falls back to the source
        // text.
        if (QString::fromUtf8(context) != "Reference Commands")
            return QString();
        return QString::fromUtf8("<%1>").arg(QString::fromUtf8(sourceText));
    }
    // With no file loaded the base class would report itself as empty, and installTranslator would
    // then return false.
    bool isEmpty() const override { return false; }
};

TEST(pxUndoStringTest, TextIsTranslatedInItsContext) {
    const pxUndoString inContext("Create Source Reference", "Reference Commands");
    const pxUndoString elsewhere("Set File Reference", "SmartField");
    EXPECT_EQ(inContext.context(), "Reference Commands");
    EXPECT_STREQ(inContext.source(), "Create Source Reference");
    EXPECT_EQ(inContext.text(), "Create Source Reference");

    MarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // The same object now gives a different text, so the translation is looked up on each call and
    // not stored at construction.
    EXPECT_EQ(inContext.text(), "<Create Source Reference>");
    EXPECT_EQ(elsewhere.text(), "Set File Reference");
    pxMultiCommand multi(inContext);
    EXPECT_EQ(multi.text(), "<Create Source Reference>");
    // With the translator gone the source text returns, which shows that the translated one was
    // not cached either.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(inContext.text(), "Create Source Reference");
}

} // namespace
