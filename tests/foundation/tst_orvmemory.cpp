// Heap and shared-memory allocation. Every shared object gets a name unique to this test process
// and is removed again.
#include "ORVMemory.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

class TestOrvMemory : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void heap();
    void aligned();
    void sameNameSharesOneMapping();
    void newObjectIsRoundedToPages();
    void existingObjectKeepsItsSize();
    void createdForTheOwnerOnly();
    void refusedArguments();
    void failedSizingLeavesNothingBehind_data();
    void failedSizingLeavesNothingBehind();
    void freeOfUnknownAddressChangesNothing();

private:
    std::string uniqueName(const char* what);
    static bool isMapped(const std::string& name);
    static int openDescriptors();

    std::vector<std::string> mNames;
};

std::string TestOrvMemory::uniqueName(const char* what)
{
    // The process id keeps parallel runs apart, and each name is recorded so that cleanup can
    // unlink it.
    mNames.push_back("orv-test-memory-" + std::to_string(getpid()) + "-" + what);
    return mNames.back();
}

void TestOrvMemory::cleanup()
{
    // QTest calls cleanup after each test function, even a failed one. Unlinking every recorded
    // name removes leftovers, and unlinking a name that is already gone only fails harmlessly.
    for (const std::string& name : mNames)
        shm_unlink(name.c_str());
    mNames.clear();
}

bool TestOrvMemory::isMapped(const std::string& name)
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // A mapping of a shared-memory object shows in /proc/self/maps under its /dev/shm path.
    return maps.readAll().contains(QByteArray("/dev/shm/") + name.c_str());
}

int TestOrvMemory::openDescriptors()
{
    // Counting the entries in /proc/self/fd reveals a descriptor left open.
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

void TestOrvMemory::heap()
{
    // A request for zero bytes yields null.
    QCOMPARE(ORVMemory::Allocate(0), nullptr);
    void* block = ORVMemory::Allocate(100);
    QVERIFY(block != nullptr);
    std::memset(block, 0xA5, 100);
    ORVMemory::Free(block);
    ORVMemory::Free(nullptr);
}

void TestOrvMemory::aligned()
{
    QCOMPARE(ORVMemory::AllocateAligned(0, 64), nullptr);
    void* block = ORVMemory::AllocateAligned(100, 4096);
    QVERIFY(block != nullptr);
    QCOMPARE(reinterpret_cast<uintptr_t>(block) % 4096, uintptr_t(0));
    ORVMemory::FreeAligned(block);
    ORVMemory::FreeAligned(nullptr);
    // An alignment that is no power of two is refused.
    QCOMPARE(ORVMemory::AllocateAligned(100, 24), nullptr);
    // A zero alignment is refused as well.
    QCOMPARE(ORVMemory::AllocateAligned(100, 0), nullptr);
}

void TestOrvMemory::sameNameSharesOneMapping()
{
    const std::string name = uniqueName("shared");
    size_t firstSize = 100;
    // The size is in-out, so a request of 100 comes back as one whole page, 4096.
    void* first = ORVMemory::AllocateShared(&firstSize, name.c_str());
    QVERIFY(first != nullptr);
    QCOMPARE(firstSize, size_t(4096));

    size_t secondSize = 50000;
    // A second request under the same name returns the same address and reports the existing 4096,
    // not the 50000 asked.
    void* second = ORVMemory::AllocateShared(&secondSize, name.c_str());
    QCOMPARE(second, first);
    QCOMPARE(secondSize, size_t(4096));

    // Mappings are counted: after the first FreeShared the region stays mapped and writable to its
    // last byte, and only the second call unmaps it.
    ORVMemory::FreeShared(first);
    QVERIFY(isMapped(name));
    static_cast<char*>(first)[4095] = 1;
    ORVMemory::FreeShared(second);
    QVERIFY(!isMapped(name));
}

void TestOrvMemory::newObjectIsRoundedToPages()
{
    const std::string name = uniqueName("rounded");
    // 4704824 bytes round up to whole 4096-byte pages: 1149 pages make 4706304, the first multiple
    // not below the request.
    size_t size = 4704824;
    void* area = ORVMemory::AllocateShared(&size, name.c_str());
    QVERIFY(area != nullptr);
    QCOMPARE(size, size_t(4706304));
    struct stat info
    {};
    QCOMPARE(stat(("/dev/shm/" + name).c_str(), &info), 0);
    // The object itself is sized to the rounded length.
    QCOMPARE(info.st_size, off_t(4706304));
    ORVMemory::FreeShared(area);
}

void TestOrvMemory::existingObjectKeepsItsSize()
{
    const std::string name = uniqueName("existing");
    // The object is created here at 8192 bytes, without ORVMemory.
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    QVERIFY(descriptor >= 0);
    QCOMPARE(ftruncate(descriptor, 8192), 0);
    close(descriptor);

    size_t size = 10000;
    void* region = ORVMemory::AllocateShared(&size, name.c_str());
    QVERIFY(region != nullptr);
    // An existing object is mapped at its own size, and the requested 10000 is not applied.
    QCOMPARE(size, size_t(8192));
    ORVMemory::FreeShared(region);
}

void TestOrvMemory::createdForTheOwnerOnly()
{
    const std::string name = uniqueName("private");
    size_t size = 1;
    void* region = ORVMemory::AllocateShared(&size, name.c_str());
    QVERIFY(region != nullptr);
    struct stat info
    {};
    QCOMPARE(stat(("/dev/shm/" + name).c_str(), &info), 0);
    // A newly created object carries mode 0600.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    ORVMemory::FreeShared(region);
}

void TestOrvMemory::refusedArguments()
{
    const std::string name = uniqueName("refused");
    // A null size pointer, a zero size, a null name and an empty name are each refused, and the
    // final check shows that no object was created.
    QCOMPARE(ORVMemory::AllocateShared(nullptr, name.c_str()), nullptr);
    size_t zero = 0;
    QCOMPARE(ORVMemory::AllocateShared(&zero, name.c_str()), nullptr);
    size_t size = 4096;
    QCOMPARE(ORVMemory::AllocateShared(&size, nullptr), nullptr);
    QCOMPARE(ORVMemory::AllocateShared(&size, ""), nullptr);
    QVERIFY(!QFile::exists(QString::fromStdString("/dev/shm/" + name)));
}

void TestOrvMemory::failedSizingLeavesNothingBehind_data()
{
    QTest::addColumn<quint64>("size");

    // Beyond what an object may be sized to: the sizing fails.
    QTest::newRow("sizing fails") << (quint64(1) << 63);
    // Sized, but more than the address space can map.
    QTest::newRow("mapping fails") << (quint64(1) << 50);
    // Rounding this value up to a page would wrap past zero, and the call must still return null.
    QTest::newRow("rounding would overflow") << quint64(~0ULL);
}

void TestOrvMemory::failedSizingLeavesNothingBehind()
{
    QFETCH(quint64, size);

    const std::string name = uniqueName("oversized");
    // Comparing the descriptor count before and after shows the failed call closes what it opened.
    const int descriptorsBefore = openDescriptors();
    size_t asked = size;
    QCOMPARE(ORVMemory::AllocateShared(&asked, name.c_str()), nullptr);
    QCOMPARE(openDescriptors(), descriptorsBefore);
    QVERIFY(!isMapped(name));

    // The name is free for a sound allocation afterwards.
    shm_unlink(name.c_str());
    // After the unlink, a 4096-byte request under the same name must succeed.
    size_t sound = 4096;
    void* region = ORVMemory::AllocateShared(&sound, name.c_str());
    QVERIFY(region != nullptr);
    ORVMemory::FreeShared(region);
}

void TestOrvMemory::freeOfUnknownAddressChangesNothing()
{
    const std::string name = uniqueName("unknown");
    size_t size = 4096;
    void* region = ORVMemory::AllocateShared(&size, name.c_str());
    QVERIFY(region != nullptr);
    int local = 0;
    // An address never handed out, and null, are both ignored, and the real mapping stays in
    // place.
    ORVMemory::FreeShared(&local);
    ORVMemory::FreeShared(nullptr);
    QVERIFY(isMapped(name));
    ORVMemory::FreeShared(region);
    QVERIFY(!isMapped(name));
}

QTEST_APPLESS_MAIN(TestOrvMemory)
#include "tst_orvmemory.moc"
