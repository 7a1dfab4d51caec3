/*
 * Tests the message as a typed attribute store and the controller as a table that maps names to
 * handlers. A caller puts its input into a message and passes it to pxController::call, the
 * handler reads it and writes its answer into the same message, and the handler's bool comes back
 * as the result of the call. Handlers live in process-wide state, so the controller tests share a
 * fixture that unregisters them.
 */
#include "Kernel/pxController.h"
#include "Kernel/pxMessage.h"
#include "pxTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(pxMessageTest, AttributesKeepValueAndType) {
    pxMessage message(0x4000);
    EXPECT_EQ(message.id(), 0x4000u);
    EXPECT_EQ(pxMessage().id(), 0u);

    message.set("count", 3);
    message.set("nodes", std::vector<unsigned int>{7, 9});
    // Replaces the 3, as overwriting is the default when no third argument is given.
    message.set("count", 4);
    message.set("count", 5, false); // keeps the 4

    int count = 0;
    std::vector<unsigned int> nodes;
    EXPECT_TRUE(message.get("count", count));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(message.get("nodes", nodes));
    EXPECT_EQ(nodes, (std::vector<unsigned int>{7, 9}));
    EXPECT_TRUE(message.has("nodes"));
    message.remove("nodes");
    EXPECT_FALSE(message.has("nodes"));
    // The second set of "count" replaced its entry and "nodes" is removed, so one key is left.
    EXPECT_EQ(message.keys(), std::vector<std::string>{"count"});

    message.set("fresh", 1.0, false); // a missing attribute is set either way
    EXPECT_TRUE(message.has("fresh"));
}

TEST(pxMessageTest, MissingAttributeFailsWithoutMessage) {
    LogCapture capture;
    pxMessage message;
    // A non-zero start value shows that a failed get leaves the output alone and does not reset
    // it.
    int value = 17;
    EXPECT_FALSE(message.get("nothing", value));
    EXPECT_EQ(value, 17);
    EXPECT_TRUE(capture.lines().empty());
}

// Pairs a stored value with the type name that the error text must show for it.
struct WrongTypeCase {
    boost::any stored;
    const char* heldName;
};

// Stores a value of one type and asks for it as Wanted. The get must fail, leave the output as it
// was and log one error that names both types, for example is:'int' != req:'double'.
template <class Wanted> void expectWrongType(const WrongTypeCase& c, const char* wantedName) {
    LogCapture capture;
    pxMessage message;
    // The any's content counts as the attribute: for boost::any(3) the reported type is int, not
    // boost::any.
    message.set("attr", c.stored);
    Wanted out{};
    const Wanted before = out;
    EXPECT_FALSE(message.get("attr", out));
    EXPECT_EQ(out, before);
    const std::vector<LogCapture::Line> expected = {
        {pxLog::Level::Error, std::string("pxMessage::get : Attribute 'attr' has wrong type (is:'") +
                                  c.heldName + "' != req:'" + wantedName + "')!"}};
    EXPECT_EQ(capture.lines(), expected);
}

TEST(pxMessageTest, WrongTypeFailsWithErrorNamingBothTypes) {
    expectWrongType<double>({boost::any(3), "int"}, "double");
    // Even a signed and an unsigned int do not match; get converts nothing.
    expectWrongType<int>({boost::any(3u), "unsigned int"}, "int");
    expectWrongType<bool>({boost::any(std::vector<int>{1}), "std::vector<int, std::allocator<int> >"},
                          "bool");
    expectWrongType<unsigned long long>({boost::any(1.5f), "float"}, "unsigned long long");
}

class ControllerTest : public testing::Test {
protected:
    // Runs after the test body, when locals captured by reference, such as calls, no longer exist,
    // so no handler may stay registered. Some tests register just one of the two names, so
    // unregistering an unknown name has to be harmless.
    void TearDown() override {
        pxController::unregisterHandler("test.double");
        pxController::unregisterHandler("test.refuse");
    }
};

TEST_F(ControllerTest, CallRoutesToTheHandlerOfTheNameAndReturnsItsAnswer) {
    std::vector<std::string> calls;
    pxController::registerHandler("test.double", [&calls](pxMessage& message) {
        calls.push_back("double");
        int value = 0;
        if (!message.get("in", value))
            return false;
        // The answer goes back in the message that was passed in: 21 under "in" gives 42 under
        // "out".
        message.set("out", value * 2);
        return true;
    });
    pxController::registerHandler("test.refuse", [&calls](pxMessage&) {
        calls.push_back("refuse");
        return false;
    });

    pxMessage message;
    message.set("in", 21);
    EXPECT_TRUE(pxController::call("test.double", message, 0));
    int out = 0;
    EXPECT_TRUE(message.get("out", out));
    EXPECT_EQ(out, 42);

    pxMessage empty;
    EXPECT_FALSE(pxController::call("test.refuse", empty, 0));
    // The handler is found and runs, but returns false because the message has no "in". That is
    // why calls ends with a second "double".
    EXPECT_FALSE(pxController::call("test.double", empty, 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"double", "refuse", "double"}));
}

TEST_F(ControllerTest, UnknownNameIsNotHandled) {
    std::vector<std::string> calls;
    pxController::registerHandler("test.double", [&calls](pxMessage&) {
        calls.push_back("double");
        return true;
    });
    pxMessage message;
    EXPECT_FALSE(pxController::call("test.unhandled", message, 0));
    // One letter short of the registered name: a prefix must not match.
    EXPECT_FALSE(pxController::call("test.doubl", message, 0));
    EXPECT_FALSE(pxController::call(nullptr, message, 0));
    EXPECT_TRUE(calls.empty());

    pxController::unregisterHandler("test.double");
    EXPECT_FALSE(pxController::hasHandler("test.double"));
    EXPECT_FALSE(pxController::call("test.double", message, 0));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ControllerTest, NewHandlerReplacesTheOldOneAndHandlersMayCallOthers) {
    pxController::registerHandler("test.refuse", [](pxMessage&) { return false; });
    // Same name again, so this handler takes the place of the one above. If the refusing one were
    // still used, the call below would return false.
    pxController::registerHandler("test.refuse", [](pxMessage& message) {
        message.set("replaced", true);
        return true;
    });
    // Calls the controller from inside a handler and hands on the same message, so the "replaced"
    // attribute set by the inner handler is visible to the outer caller.
    pxController::registerHandler(
        "test.double", [](pxMessage& message) { return pxController::call("test.refuse", message, 0); });
    pxMessage message;
    EXPECT_TRUE(pxController::call("test.double", message, 0));
    bool replaced = false;
    EXPECT_TRUE(message.get("replaced", replaced));
    EXPECT_TRUE(replaced);
}

} // namespace
