/*
 * Tests the service registry, which files services under the hash code of a type and can also take
 * over their destruction. The set method only makes an entry for lookup, while registerType hands
 * the object over to be deleted by destroyRegistered, newest first. The registry is a single
 * shared object, so the fixture empties it around each test. TracingService records its own end,
 * which makes the order of destruction visible.
 */
#include "Kernel/pxBaseService.h"
#include "Kernel/pxKernelServiceFactory.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <string>
#include <typeinfo>
#include <vector>

namespace kerneltest {

class AlphaService : public pxBaseService {};

class BetaService : public pxBaseService {};

// Records its destruction and what it found of another service then.
class TracingService : public pxBaseService {
public:
    TracingService(std::string name, std::vector<std::string>& trace)
        : m_name(std::move(name)), m_trace(trace) {}
    // Looks up AlphaService while being destroyed, so "+alpha" in the trace means that alpha's
    // entry still held a live object at that moment.
    ~TracingService() override {
        const bool alphaThere =
            pxKernelServiceFactory::the().find(typeid(AlphaService).hash_code()) != nullptr;
        m_trace.push_back(m_name + (alphaThere ? "+alpha" : ""));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_trace;
};

class ServiceRegistryTest : public testing::Test {
protected:
    void SetUp() override { registry().clear(); }
    void TearDown() override {
        // Deletes what a test registered before the entries are dropped.
        registry().destroyRegistered();
        registry().clear();
    }
    static pxKernelServiceFactory& registry() { return pxKernelServiceFactory::the(); }
    template <class T> static std::size_t key() { return typeid(T).hash_code(); }
};

TEST_F(ServiceRegistryTest, FailedLookupsPrintTheirReasonWithTheReadableTypeName) {
    // The key exists but holds null, which must give a different message from a key that was never
    // set.
    registry().set(key<BetaService>(), nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(registry().get<AlphaService>(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pxKernelServiceFactory: couldn't find class 'kerneltest::AlphaService'!\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(registry().get<BetaService>(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pxKernelServiceFactory: service 'kerneltest::BetaService' is NULL!\n");
}

TEST_F(ServiceRegistryTest, LookupReturnsTheEntryCastToTheWantedType) {
    // These live on the stack and are only passed to set, never to registerType, so that the
    // registry does not try to delete them.
    AlphaService alpha;
    BetaService beta;
    registry().set(key<AlphaService>(), &alpha);
    // An entry whose object is of another type is no match, and no failure
    // of the registry either.
    registry().set(key<BetaService>(), &alpha);

    testing::internal::CaptureStderr();
    EXPECT_EQ(registry().get<AlphaService>(), &alpha);
    EXPECT_EQ(registry().get<BetaService>(), nullptr);
    // Lookup goes by the exact type's key: alpha is a pxBaseService, yet nothing is filed under
    // that type. This is the one line the capture may contain, as the failed cast above prints
    // nothing.
    EXPECT_EQ(registry().get<pxBaseService>(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pxKernelServiceFactory: couldn't find class 'pxBaseService'!\n");

    registry().set(key<BetaService>(), &beta);
    EXPECT_EQ(registry().get<BetaService>(), &beta);
    registry().remove(key<BetaService>());
    EXPECT_FALSE(registry().contains(key<BetaService>()));
    EXPECT_TRUE(registry().contains(key<AlphaService>()));
}

TEST_F(ServiceRegistryTest, DeletedServiceReadsAsEmptyEntry) {
    auto* alpha = new AlphaService;
    registry().set(key<AlphaService>(), alpha);
    // The entry remains but notices the deletion, so the lookup reports NULL and not a missing
    // class.
    delete alpha;
    testing::internal::CaptureStderr();
    EXPECT_EQ(registry().get<AlphaService>(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pxKernelServiceFactory: service 'kerneltest::AlphaService' is NULL!\n");
}

TEST_F(ServiceRegistryTest, RegisteredServicesAreDestroyedOnceInReverseOrder) {
    std::vector<std::string> trace;
    auto* first = new TracingService("first", trace);
    auto* second = new TracingService("second", trace);
    auto* alpha = new AlphaService;
    // Turns null when the object is destroyed, which proves the deletion without touching the dead
    // pointer.
    QPointer<AlphaService> alphaGuard(alpha);
    registry().set(key<AlphaService>(), alpha);
    // Filed under a key that is not its own type, so the check at the end shows that entries are
    // removed by the object they point at.
    registry().set(key<BetaService>(), second);
    registry().registerType(first);
    registry().registerType(alpha);
    registry().registerType(second);
    registry().registerType(first); // a second registration changes nothing

    // The order of registration is first, alpha, second, so destruction runs second, alpha, first.
    // Had the repeated registration moved "first" to the end, it would go earliest and record
    // "first+alpha".
    registry().destroyRegistered();

    // "second" goes before alpha and still finds it; "first" goes after it.
    EXPECT_EQ(trace, (std::vector<std::string>{"second+alpha", "first"}));
    EXPECT_TRUE(alphaGuard.isNull());
    // Entries that pointed at destroyed services are gone.
    EXPECT_FALSE(registry().contains(key<AlphaService>()));
    EXPECT_FALSE(registry().contains(key<BetaService>()));

    // Nothing is left to delete, so the trace keeps its two entries.
    registry().destroyRegistered();
    EXPECT_EQ(trace.size(), 2u);
}

TEST_F(ServiceRegistryTest, RegisteredServiceDeletedEarlierIsNotDeletedAgain) {
    std::vector<std::string> trace;
    auto* early = new TracingService("early", trace);
    auto* late = new TracingService("late", trace);
    registry().registerType(early);
    registry().registerType(late);
    // The registry still lists this service and has to skip it later; "early" appears in the trace
    // once, from this delete.
    delete early;
    registry().destroyRegistered();
    EXPECT_EQ(trace, (std::vector<std::string>{"early", "late"}));
}

} // namespace kerneltest
