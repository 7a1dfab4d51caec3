#include "Kernel/pxInterface.h"
#include "Kernel/pxInterfaceFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeindex>

namespace kerneltest {

class pxProbeInterface : public pxInterface<pxProbeInterface> {
public:
    virtual int answer() const = 0;
};

class pxProbeInterfaceImpl : public pxProbeInterface {
public:
    explicit pxProbeInterfaceImpl(int value) : m_value(value) {}
    int answer() const override { return m_value; }

private:
    int m_value;
};

class pxUnusedInterface : public pxInterface<pxUnusedInterface> {};

// Built during static initialisation, as a module's interface object is.
pxProbeInterfaceImpl staticProbe(1);

TEST(pxInterfaceTest, StaticObjectIsFoundByItsInterfaceType) {
    pxInterfaceObject* found = pxInterfaceFactory::the().get(typeid(pxProbeInterface));
    ASSERT_EQ(found, &staticProbe);
    EXPECT_EQ(found->getInterfaceType(), std::type_index(typeid(pxProbeInterface)));
    EXPECT_STREQ(found->getInterfaceName(), "kerneltest::pxProbeInterface");
    auto* probe = dynamic_cast<pxProbeInterface*>(found);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->answer(), 1);
    EXPECT_EQ(pxInterfaceFactory::the().get<pxProbeInterface>(), &staticProbe);
}

TEST(pxInterfaceTest, UnknownTypeGivesNull) {
    EXPECT_EQ(pxInterfaceFactory::the().get(typeid(pxUnusedInterface)), nullptr);
    EXPECT_EQ(pxInterfaceFactory::the().get(typeid(int)), nullptr);
}

TEST(pxInterfaceTest, TheFirstObjectAnswersUntilItEnds) {
    // Objects made later, such as derived implementations made for a while,
    // do not take the place of the one the library registered.
    {
        pxProbeInterfaceImpl later(2);
        EXPECT_EQ(pxInterfaceFactory::the().get<pxProbeInterface>(), &staticProbe);
    }
    EXPECT_EQ(pxInterfaceFactory::the().get<pxProbeInterface>(), &staticProbe);

    // When the first ends, the next one registered answers.
    class pxPairInterface : public pxInterface<pxPairInterface> {};
    auto first = std::make_unique<pxPairInterface>();
    pxPairInterface second;
    EXPECT_EQ(pxInterfaceFactory::the().get<pxPairInterface>(), first.get());
    first.reset();
    EXPECT_EQ(pxInterfaceFactory::the().get<pxPairInterface>(), &second);
}

} // namespace kerneltest
