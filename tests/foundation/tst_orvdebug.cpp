// The report facility over a shared area of its own (a name unique to this test process, removed at
// the end), so parallel runs never share an area and no real area is touched.
#include "ORVDebug.h"
#include "ORVDebugStat.h"
#include "ORVThread.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Size of a fresh area that has room for the statistics; the next constant is the size without
// them, and the 18432 bytes between the two equal 256 entries of 72 bytes, matching the 256 in
// freshArea.
constexpr size_t kFullSize = 4704824;
constexpr size_t kSizeWithoutStats = 4686392;
// The message ring starts this many bytes into the area and ends exactly where the stats-less size
// ends: 262712 + 4096 × 1080 = 4686392.
constexpr size_t kRingOffset = 262712;
// Each ring slot starts with its 64-bit sequence number (ringWrap reads it); the file name field
// runs from byte 56 to 568 and the text field from 568 to 1080, 512 bytes each.
constexpr size_t kSlotSize = 1080;
constexpr size_t kTextOffset = 568;

} // namespace

// Qt runs private slots in declaration order, and several slots rely on the area left by an
// earlier one: clamps, readersCheckTheirArguments and destinations need an open area, and
// readersCheckTheirArguments expects slot 1 to hold a report from this file, as ringWrap leaves
// it.
class TestOrvDebug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void notOpen();
    void freshArea();
    void clamps_data();
    void clamps();
    void ringWrap();
    void readersCheckTheirArguments();
    void textsReadAreBoundedByTheirFields();
    void destinations();
    void clientCount();
    void stateFileRoundTrip();
    void stateFileOfAnotherVersion();
    void existingAreas();
    void statistics();
    void statisticsBitsAndKeys();
    void counterDumpOfKey11();

private:
    // Removes any area left by an earlier slot before Open(true), so each caller starts from a
    // newly created area counted with one client.
    void openFreshArea();
    // Creates the area object with the given size and header fields, as another process left it.
    void prepareArea(size_t size, uint32_t version, uint32_t ringCapacity, uint32_t statsCapacity);
    // Returns the sequence number of the newest stored message, ignoring the status; callers use
    // it only on an open area.
    uint64_t writeIndex();

    // Per-process area name set in initTestCase and used for every unlink and every area made by
    // prepareArea.
    std::string mAreaName;
};

void TestOrvDebug::initTestCase()
{
    // The default name is checked before it is replaced, so no step of the run touches the default
    // area.
    QCOMPARE(QString::fromStdString(ORVDebug::AreaName()), QStringLiteral("orv-shm-debug"));
    mAreaName = "orv-test-debug-" + std::to_string(getpid());
    ORVDebug::SetAreaName(mAreaName);
}

void TestOrvDebug::cleanupTestCase()
{
    ORVDebug::Close(false);
    // Closing first and then unlinking removes the name; POSIX frees the object once no mapping of
    // it remains.
    shm_unlink(mAreaName.c_str());
}

void TestOrvDebug::openFreshArea()
{
    // Closing before unlinking drops this process's own mapping, so Open(true) creates a new
    // object rather than attaching to the old one.
    ORVDebug::Close(false);
    shm_unlink(mAreaName.c_str());
    QCOMPARE(ORVDebug::Open(true), ORV_STATUS_SUCCESS);
}

void TestOrvDebug::prepareArea(size_t size, uint32_t version, uint32_t ringCapacity, uint32_t statsCapacity)
{
    ORVDebug::Close(false);
    shm_unlink(mAreaName.c_str());
    // POSIX allows closing the descriptor right after mmap, because the mapping keeps the object
    // alive; ftruncate leaves every byte zero except the header fields written below.
    const int descriptor = shm_open(mAreaName.c_str(), O_RDWR | O_CREAT, 0600);
    QVERIFY(descriptor >= 0);
    QCOMPARE(ftruncate(descriptor, static_cast<off_t>(size)), 0);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    close(descriptor);
    QVERIFY(memory != MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(memory);
    // Header layout as the library reads it: version at byte 4, client count at 16, ring capacity
    // at 20, stats capacity at 56; the client count of 1 makes the area look already in use.
    std::memcpy(bytes + 4, &version, 4);
    std::memcpy(bytes + 20, &ringCapacity, 4);
    std::memcpy(bytes + 56, &statsCapacity, 4);
    const int32_t clients = 1;
    std::memcpy(bytes + 16, &clients, 4);
    munmap(memory, size);
}

uint64_t TestOrvDebug::writeIndex()
{
    uint64_t index = 0;
    ORVDebug::GetSequenceNumber(index);
    return index;
}

// Runs before any Open, so every call must report ORV_STATUS_INITIALIZE or an empty value, and
// Reports are dropped without effect.
void TestOrvDebug::notOpen()
{
    QVERIFY(!ORVDebug::IsOpen());
    ORVDebug::Report(1, 3, __FILE__, __LINE__, "dropped %d", 1);
    ORVDebug::Report(35, 6, __FILE__, __LINE__, std::string("dropped"));
    for (int32_t unit : {0, 1, 35, 65535})
        QVERIFY(!ORVDebug::IsActive(unit));
    QCOMPARE(ORVDebug::Version(), 0u);
    QCOMPARE(ORVDebug::TotalBytes(), 0u);
    QCOMPARE(ORVDebug::MessageRingCapacity(), 0u);
    QCOMPARE(ORVDebug::StatsCapacity(), 0u);
    QVERIFY(!ORVDebug::HasStats());
    QCOMPARE(ORVDebug::GetPrivateDataLoc(), nullptr);
    QCOMPARE(ORVDebug::GetPrivateDataLen(), size_t(0));
    QCOMPARE(ORVDebug::Enable(1, 1), ORV_STATUS_INITIALIZE);
    QCOMPARE(ORVDebug::Enable(-1, 1), ORV_STATUS_INITIALIZE);
    QCOMPARE(ORVDebug::SetClientReferenceCount(3), ORV_STATUS_INITIALIZE);

    // The out parameters are preset to non-zero or non-empty values to show that a failing reader
    // resets them: 7 becomes 0, the text is cleared and 9 becomes 0.
    int32_t count = 7;
    QCOMPARE(ORVDebug::GetClientReferenceCount(count), ORV_STATUS_INITIALIZE);
    QCOMPARE(count, 0);
    uint64_t sequence = 0;
    QCOMPARE(ORVDebug::GetSequenceNumber(sequence), ORV_STATUS_INITIALIZE);
    std::string text = "left over";
    QCOMPARE(ORVDebug::GetMessageText(0, text), ORV_STATUS_INITIALIZE);
    QVERIFY(text.empty());
    QCOMPARE(ORVDebug::SaveState("/nonexistent/state"), ORV_STATUS_INITIALIZE);
    QCOMPARE(ORVDebug::RestoreState("/nonexistent/state"), ORV_STATUS_INITIALIZE);
    uint32_t changes = 9;
    QCOMPARE(ORVDebug::StatGetSequenceNum(changes), ORV_STATUS_INITIALIZE);
    QCOMPARE(changes, 0u);
    QCOMPARE(ORVDebug::StatAllocate(0), ORV_STATUS_INITIALIZE);
    QVERIFY(!ORVDebug::StatIsAllocated(0));

    // Labels exist only once an area has been opened.
    QCOMPARE(QString::fromStdString(ORVDebug::GroupName(35)), QStringLiteral("<bad index>"));
    QCOMPARE(QString(ORVDebug::GetGroupString(0)), QStringLiteral("index range error"));
    // Severity names do not need an open area, unlike group labels; 0 to 7 are valid, so 8 and -1
    // fall outside.
    QCOMPARE(QString(ORVDebug::GetSeverityString(3)), QStringLiteral("error"));
    QCOMPARE(QString(ORVDebug::GetSeverityString(8)), QStringLiteral("severity range error"));
    QCOMPARE(QString::fromStdString(ORVDebug::SeverityName(7)), QStringLiteral("debug"));
    QVERIFY(ORVDebug::SeverityName(-1).empty());
    QVERIFY(!ORVDebug::IsDebugBuild());
    // Close(true) on an area that is not open still reports success.
    QCOMPARE(ORVDebug::Close(true), ORV_STATUS_SUCCESS);
}

// Checks the header values, the client count of 1 from Open(true) and the starting masks: unit 1
// starts with mask 2, unit 0 with none.
void TestOrvDebug::freshArea()
{
    openFreshArea();
    QVERIFY(ORVDebug::IsOpen());
    QCOMPARE(ORVDebug::Version(), 110u);
    QCOMPARE(ORVDebug::TotalBytes(), uint32_t(kFullSize));
    QCOMPARE(ORVDebug::GetPrivateDataLen(), kFullSize);
    QCOMPARE(ORVDebug::MessageRingCapacity(), 4096u);
    QCOMPARE(ORVDebug::StatsCapacity(), 256u);
    QVERIFY(ORVDebug::HasStats());
    QCOMPARE(QByteArray(static_cast<const char*>(ORVDebug::GetPrivateDataLoc()), 4), QByteArray("GUBD"));
    int32_t clients = 0;
    QCOMPARE(ORVDebug::GetClientReferenceCount(clients), ORV_STATUS_SUCCESS);
    QCOMPARE(clients, 1);
    QCOMPARE(writeIndex(), uint64_t(0));
    uint32_t mask = 0;
    QCOMPARE(ORVDebug::GetDestination(1, mask), ORV_STATUS_SUCCESS);
    QCOMPARE(mask, 2u);
    QVERIFY(ORVDebug::IsActive(1));
    QVERIFY(!ORVDebug::IsActive(0));

    // Opening again changes nothing.
    QCOMPARE(ORVDebug::Open(true), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::GetClientReferenceCount(clients), ORV_STATUS_SUCCESS);
    QCOMPARE(clients, 1);

    // Labels exist for units 0 to 84, with 61 to 84 named as unused; 85 and -1 get a different
    // fallback text from each of the two accessors.
    QCOMPARE(QString::fromStdString(ORVDebug::GroupName(35)), QStringLiteral("ORV_DebugUnit_PnP"));
    QCOMPARE(QString::fromStdString(ORVDebug::GroupName(60)), QStringLiteral("ORV_DebugUnit_Stream"));
    QCOMPARE(QString::fromStdString(ORVDebug::GroupName(61)), QStringLiteral("ORV_DebugUnit_Unused_61"));
    QCOMPARE(QString(ORVDebug::GetGroupString(84)), QStringLiteral("ORV_DebugUnit_Unused_84"));
    QCOMPARE(QString::fromStdString(ORVDebug::GroupName(85)), QStringLiteral("<bad index>"));
    QCOMPARE(QString(ORVDebug::GetGroupString(-1)), QStringLiteral("index range error"));

    const time_t before = time(nullptr);
    // The first report gets sequence 1 and lands in slot 1, not slot 0, which is why the raw read
    // below adds one kSlotSize to kRingOffset.
    ORVDebug::Report(1, 3, "liborvkdx4/orvbase/system/memory", 42, "size is %d", 0);
    uint64_t sequence = 0;
    QCOMPARE(ORVDebug::GetMessageSequenceNumber(1, sequence), ORV_STATUS_SUCCESS);
    QCOMPARE(sequence, uint64_t(1));
    const auto* slot1 =
        static_cast<const unsigned char*>(ORVDebug::GetPrivateDataLoc()) + kRingOffset + kSlotSize;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(slot1) + kTextOffset), QByteArray("size is 0"));

    std::string text;
    QCOMPARE(ORVDebug::GetMessageText(1, text), ORV_STATUS_SUCCESS);
    QCOMPARE(text, std::string("size is 0"));
    std::string file;
    QCOMPARE(ORVDebug::GetMessageFileName(1, file), ORV_STATUS_SUCCESS);
    QCOMPARE(file, std::string("liborvkdx4/orvbase/system/memory"));
    int32_t value = 0;
    QCOMPARE(ORVDebug::GetMessageGroup(1, value), ORV_STATUS_SUCCESS);
    QCOMPARE(value, 1);
    QCOMPARE(ORVDebug::GetMessageSeverity(1, value), ORV_STATUS_SUCCESS);
    QCOMPARE(value, 3);
    QCOMPARE(ORVDebug::GetMessageLineNumber(1, value), ORV_STATUS_SUCCESS);
    QCOMPARE(value, 42);
    QCOMPARE(ORVDebug::GetMessageDestination(1, mask), ORV_STATUS_SUCCESS);
    QCOMPARE(mask, 2u);
    uint64_t id = 0;
    QCOMPARE(ORVDebug::GetProcessId(1, id), ORV_STATUS_SUCCESS);
    QCOMPARE(id, static_cast<uint64_t>(getpid()));
    QCOMPARE(ORVDebug::GetThreadId(1, id), ORV_STATUS_SUCCESS);
    QCOMPARE(id, ORVThread::GetThreadId());
    uint64_t micros = 0;
    QCOMPARE(ORVDebug::GetMessageTime(1, micros), ORV_STATUS_SUCCESS);
    // The message time must be positive and not later than the current DebugTime.
    QVERIFY(micros > 0 && micros <= ORVDebug::DebugTime());
    int64_t wallClock = 0;
    QCOMPARE(ORVDebug::GetMessageWallClockTime(1, wallClock), ORV_STATUS_SUCCESS);
    // Wall-clock seconds are bracketed by time() taken before the report and after the read.
    QVERIFY(wallClock >= before && wallClock <= time(nullptr));

    // A unit whose mask is 0 is counted as ignored and takes no slot.
    ORVDebug::Report(35, 6, __FILE__, __LINE__, std::string("plugged in"));
    QCOMPARE(writeIndex(), uint64_t(1));
    uint64_t counter = 0;
    QCOMPARE(ORVDebug::GetMessagesIgnored(counter), ORV_STATUS_SUCCESS);
    QCOMPARE(counter, uint64_t(1));
    QCOMPARE(ORVDebug::GetMessagesAccepted(counter), ORV_STATUS_SUCCESS);
    // The accepted count is still 1, from the report above; the ignored one added nothing to it.
    QCOMPARE(counter, uint64_t(1));
}

// Each row gives a report's inputs and the unit, severity, file name and text length the slot must
// hold afterwards.
void TestOrvDebug::clamps_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("severity");
    QTest::addColumn<bool>("nullFile");
    QTest::addColumn<bool>("nullFormat");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<bool>("textForm");
    QTest::addColumn<int>("storedUnit");
    QTest::addColumn<int>("storedSeverity");
    QTest::addColumn<QString>("storedFile");
    QTest::addColumn<int>("storedLength");

    // Units outside 0..65535 are stored as unit 0, severities outside 0..7 as 4, a null file as
    // "unknown", a null format as the 10-character "no message", and 600 characters are cut to 511
    // on both the formatted and the string path.
    QTest::newRow("negative unit") << -1 << 3 << false << false << 5 << false << 0 << 3 << "f.cpp" << 5;
    QTest::newRow("unit above range") << 70000 << 3 << false << false << 5 << false << 0 << 3 << "f.cpp" << 5;
    QTest::newRow("severity 9") << 1 << 9 << false << false << 5 << false << 1 << 4 << "f.cpp" << 5;
    QTest::newRow("severity -1") << 1 << -1 << false << false << 5 << true << 1 << 4 << "f.cpp" << 5;
    QTest::newRow("null file") << 1 << 7 << true << false << 5 << false << 1 << 7 << "unknown" << 5;
    QTest::newRow("null format") << 1 << 6 << false << true << 0 << false << 1 << 6 << "f.cpp" << 10;
    QTest::newRow("long formatted text")
        << 1 << 0 << false << false << 600 << false << 1 << 0 << "f.cpp" << 511;
    QTest::newRow("long text") << 1 << 0 << false << false << 600 << true << 1 << 0 << "f.cpp" << 511;
}

void TestOrvDebug::clamps()
{
    QFETCH(int, unit);
    QFETCH(int, severity);
    QFETCH(bool, nullFile);
    QFETCH(bool, nullFormat);
    QFETCH(int, textLength);
    QFETCH(bool, textForm);
    QFETCH(int, storedUnit);
    QFETCH(int, storedSeverity);
    QFETCH(QString, storedFile);
    QFETCH(int, storedLength);

    QVERIFY(ORVDebug::IsOpen());
    // Out-of-range units are clamped to 0, whose mask starts at 0, so unit 0 is enabled here or
    // the row's report would be ignored; it is disabled again at the end.
    QCOMPARE(ORVDebug::Enable(0, 1), ORV_STATUS_SUCCESS);
    const std::string message(static_cast<size_t>(textLength), 'm');
    const char* file = nullFile ? nullptr : "f.cpp";
    // A typed null pointer selects the format overload instead of the std::string one.
    const char* noFormat = nullptr;
    if (textForm)
        ORVDebug::Report(unit, severity, file, 1, message);
    else if (nullFormat)
        ORVDebug::Report(unit, severity, file, 1, noFormat);
    else
        ORVDebug::Report(unit, severity, file, 1, "%s", message.c_str());

    const uint64_t sequence = writeIndex();
    int32_t value = -100;
    QCOMPARE(ORVDebug::GetMessageGroup(sequence, value), ORV_STATUS_SUCCESS);
    QCOMPARE(value, storedUnit);
    QCOMPARE(ORVDebug::GetMessageSeverity(sequence, value), ORV_STATUS_SUCCESS);
    QCOMPARE(value, storedSeverity);
    std::string text;
    QCOMPARE(ORVDebug::GetMessageFileName(sequence, text), ORV_STATUS_SUCCESS);
    QCOMPARE(QString::fromStdString(text), storedFile);
    QCOMPARE(ORVDebug::GetMessageText(sequence, text), ORV_STATUS_SUCCESS);
    QCOMPARE(int(text.size()), storedLength);
    if (nullFormat)
        QCOMPARE(text, std::string("no message"));
    ORVDebug::Disable(0, 1);
}

// Message n lands in slot n % 4096, so the 4095 early reports plus one more give sequence 4096 in
// slot 0, whose first 8 bytes then hold 4096.
void TestOrvDebug::ringWrap()
{
    openFreshArea();
    for (int n = 1; n <= 4095; ++n)
        ORVDebug::Report(1, 6, __FILE__, n, std::string("early"));
    ORVDebug::Report(1, 6, __FILE__, 4096, "message %d", 4096);
    QCOMPARE(writeIndex(), uint64_t(4096));
    const auto* ring = static_cast<const unsigned char*>(ORVDebug::GetPrivateDataLoc()) + kRingOffset;
    uint64_t slot0 = 0;
    std::memcpy(&slot0, ring, sizeof slot0);
    QCOMPARE(slot0, uint64_t(4096));

    // 4097 % 4096 = 1, so this report overwrites message 1 in slot 1.
    ORVDebug::Report(1, 6, __FILE__, 4097, "message %d", 4097);
    uint64_t sequence = 0;
    QCOMPARE(ORVDebug::GetMessageSequenceNumber(1, sequence), ORV_STATUS_SUCCESS);
    QCOMPARE(sequence, uint64_t(4097));
    // Asking for message 1 gives the newer message of its slot; the slot's number tells them apart.
    std::string text;
    QCOMPARE(ORVDebug::GetMessageText(1, text), ORV_STATUS_SUCCESS);
    QCOMPARE(text, std::string("message 4097"));
    QCOMPARE(ORVDebug::GetMessageText(4097, text), ORV_STATUS_SUCCESS);
    QCOMPARE(text, std::string("message 4097"));
    // Slot 2 has not been overwritten, so it still answers with its original message 2.
    QCOMPARE(ORVDebug::GetMessageSequenceNumber(2, sequence), ORV_STATUS_SUCCESS);
    QCOMPARE(sequence, uint64_t(2));
    // 4098 is past the newest sequence 4097, so the read fails with ORV_STATUS_RANGE.
    QCOMPARE(ORVDebug::GetMessageText(4098, text), ORV_STATUS_RANGE);
}

// One past the newest sequence is out of range for every reader, and a null out pointer is
// rejected with ORV_STATUS_NULL before the lookup.
void TestOrvDebug::readersCheckTheirArguments()
{
    QVERIFY(ORVDebug::IsOpen());
    const uint64_t beyond = writeIndex() + 1;
    int32_t value = 0;
    QCOMPARE(ORVDebug::GetMessageGroup(beyond, value), ORV_STATUS_RANGE);
    const char* pointer = nullptr;
    QCOMPARE(ORVDebug::GetMessageText(beyond, &pointer), ORV_STATUS_RANGE);
    QCOMPARE(ORVDebug::GetMessageText(1, static_cast<const char**>(nullptr)), ORV_STATUS_NULL);
    QCOMPARE(ORVDebug::GetMessageFileName(1, static_cast<const char**>(nullptr)), ORV_STATUS_NULL);
    QCOMPARE(ORVDebug::GetMessageFileName(1, &pointer), ORV_STATUS_SUCCESS);
    // Slot 1 holds message 4097, written by ringWrap from this file, and the pointer form points
    // at its stored file name.
    QCOMPARE(QString(pointer), QStringLiteral(__FILE__));
}

void TestOrvDebug::textsReadAreBoundedByTheirFields()
{
    openFreshArea();
    ORVDebug::Report(1, 6, __FILE__, __LINE__, std::string("short"));
    // Another process may leave a text without its NUL.
    auto* slot1 = static_cast<char*>(ORVDebug::GetPrivateDataLoc()) + kRingOffset + kSlotSize;
    // 512 bytes fill the text field up to the end of the slot (568 + 512 = 1080), and the second
    // memset fills the whole file name field, so neither field has a NUL.
    std::memset(slot1 + kTextOffset, 'x', 512);
    std::memset(slot1 + 56, 'y', 512);
    std::string text;
    QCOMPARE(ORVDebug::GetMessageText(1, text), ORV_STATUS_SUCCESS);
    // Both string readers stop at 511 characters, one short of the field size.
    QCOMPARE(text, std::string(511, 'x'));
    QCOMPARE(ORVDebug::GetMessageFileName(1, text), ORV_STATUS_SUCCESS);
    QCOMPARE(text, std::string(511, 'y'));
    // Fills the text field again so the pointer read also starts from a field with no NUL.
    std::memset(slot1 + kTextOffset, 'x', 512);
    const char* pointer = nullptr;
    QCOMPARE(ORVDebug::GetMessageText(1, &pointer), ORV_STATUS_SUCCESS);
    QCOMPARE(strnlen(pointer, 600), size_t(511));
}

void TestOrvDebug::destinations()
{
    QVERIFY(ORVDebug::IsOpen());
    // Enable ORs bits into the mask and Disable clears them: 0x5 | 0x2 = 0x7, then 0x7 without 0x4
    // leaves 0x3.
    QCOMPARE(ORVDebug::Enable(500, 0x5), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::Enable(500, 0x2), ORV_STATUS_SUCCESS);
    uint32_t mask = 0;
    QCOMPARE(ORVDebug::GetDestination(500, mask), ORV_STATUS_SUCCESS);
    QCOMPARE(mask, 0x7u);
    QCOMPARE(ORVDebug::Disable(500, 0x4), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::GetDestination(500, mask), ORV_STATUS_SUCCESS);
    QCOMPARE(mask, 0x3u);
    QVERIFY(ORVDebug::IsActive(500));
    // A unit is active exactly while its mask is non-zero; 65535 is the highest valid unit.
    QCOMPARE(ORVDebug::SetDestination(500, 0), ORV_STATUS_SUCCESS);
    QVERIFY(!ORVDebug::IsActive(500));
    QCOMPARE(ORVDebug::SetDestination(65535, 1), ORV_STATUS_SUCCESS);
    QVERIFY(ORVDebug::IsActive(65535));
    ORVDebug::SetDestination(65535, 0);

    // Unlike Report, which clamps a bad unit to 0, the destination calls reject -1, 65536 and
    // 70000 with ORV_STATUS_RANGE.
    for (int32_t unit : {-1, 65536, 70000}) {
        QCOMPARE(ORVDebug::Enable(unit, 1), ORV_STATUS_RANGE);
        QCOMPARE(ORVDebug::Disable(unit, 1), ORV_STATUS_RANGE);
        QCOMPARE(ORVDebug::SetDestination(unit, 1), ORV_STATUS_RANGE);
        QCOMPARE(ORVDebug::GetDestination(unit, mask), ORV_STATUS_RANGE);
        QVERIFY(!ORVDebug::IsActive(unit));
    }
}

void TestOrvDebug::clientCount()
{
    openFreshArea();
    // Close(true) drops the count from 1 to 0, and Open(false) attaches without adding a client.
    QCOMPARE(ORVDebug::Close(true), ORV_STATUS_SUCCESS);
    QVERIFY(!ORVDebug::IsOpen());
    QCOMPARE(ORVDebug::Open(false), ORV_STATUS_SUCCESS);
    int32_t clients = -1;
    ORVDebug::GetClientReferenceCount(clients);
    QCOMPARE(clients, 0);

    // Without a client nothing is stored, nor counted.
    ORVDebug::Report(1, 3, __FILE__, __LINE__, "unheard");
    QCOMPARE(writeIndex(), uint64_t(0));
    uint64_t ignored = 1;
    ORVDebug::GetMessagesIgnored(ignored);
    QCOMPARE(ignored, uint64_t(0));

    // Another Close(true) and Open(false) at a count of 0 leave it at 0.
    QCOMPARE(ORVDebug::Close(true), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::Open(false), ORV_STATUS_SUCCESS);
    ORVDebug::GetClientReferenceCount(clients);
    QCOMPARE(clients, 0);

    // A non-zero count keeps the area open, while setting 0 closes it in this process.
    QCOMPARE(ORVDebug::SetClientReferenceCount(2), ORV_STATUS_SUCCESS);
    QVERIFY(ORVDebug::IsOpen());
    QCOMPARE(ORVDebug::SetClientReferenceCount(0), ORV_STATUS_SUCCESS);
    QVERIFY(!ORVDebug::IsOpen());
    // The labels stay as the last Open built them.
    QCOMPARE(QString::fromStdString(ORVDebug::GroupName(35)), QStringLiteral("ORV_DebugUnit_PnP"));
}

void TestOrvDebug::stateFileRoundTrip()
{
    openFreshArea();
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const std::string path = directory.filePath("debug-state").toStdString();

    QCOMPARE(ORVDebug::SetDestination(200, 0x10), ORV_STATUS_SUCCESS);
    // The saved file holds the two version lines and then one line per unit with a non-zero mask:
    // the starting mask of unit 1 and the 0x10 of unit 200, in two kinds of line.
    QCOMPARE(ORVDebug::SaveState(path), ORV_STATUS_SUCCESS);
    QFile saved(QString::fromStdString(path));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("ORVDebugVersion: 110\n"
                                         "ORVDebugStateFileVersion: 510\n"
                                         "GroupDestination:      1 : 00000002\n"
                                         "CustomGroupDestination:    200 : 00000010\n"));

    // Clearing units 1 and 200 and setting 300 shows that restoring rewrites only the units listed
    // in the file.
    ORVDebug::SetDestination(1, 0);
    ORVDebug::SetDestination(200, 0);
    ORVDebug::SetDestination(300, 5);
    QCOMPARE(ORVDebug::RestoreState(path), ORV_STATUS_SUCCESS);
    uint32_t mask = 0;
    ORVDebug::GetDestination(1, mask);
    QCOMPARE(mask, 2u);
    ORVDebug::GetDestination(200, mask);
    QCOMPARE(mask, 0x10u);
    // Units the file does not list keep their masks.
    ORVDebug::GetDestination(300, mask);
    QCOMPARE(mask, 5u);

    // Out-of-range units are skipped; a unit listed twice ends with the last value.
    QFile edited(QString::fromStdString(path));
    QVERIFY(edited.open(QIODevice::WriteOnly));
    edited.write("ORVDebugVersion: 110\nORVDebugStateFileVersion: 510\n"
                 "CustomGroupDestination:  70000 : 00000001\n"
                 "GroupDestination:     -1 : 00000001\n"
                 "GroupDestination:      7 : 00000001\n"
                 "GroupDestination:      7 : 0000000a\n");
    edited.close();
    QCOMPARE(ORVDebug::RestoreState(path), ORV_STATUS_SUCCESS);
    ORVDebug::GetDestination(7, mask);
    QCOMPARE(mask, 0xAu);
    // The -1 line is skipped rather than clamped onto unit 0, so unit 0 keeps its mask of 0.
    ORVDebug::GetDestination(0, mask);
    QCOMPARE(mask, 0u);

    // A path inside a missing directory cannot be written, and "missing" was never created, so
    // both calls return ORV_STATUS_FAIL.
    QCOMPARE(ORVDebug::SaveState(directory.filePath("missing/state").toStdString()), ORV_STATUS_FAIL);
    QCOMPARE(ORVDebug::RestoreState(directory.filePath("missing").toStdString()), ORV_STATUS_FAIL);
}

// A file whose header does not match, in either version line or not at all, is refused, and its
// destination line is never applied, so unit 9 stays inactive.
void TestOrvDebug::stateFileOfAnotherVersion()
{
    openFreshArea();
    QTemporaryDir directory;
    const QString path = directory.filePath("debug-state");
    for (const QByteArray& header :
         {QByteArray("ORVDebugVersion: 111\nORVDebugStateFileVersion: 510\n"),
          QByteArray("ORVDebugVersion: 110\nORVDebugStateFileVersion: 509\n"), QByteArray("garbage\n")}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(header + "GroupDestination:      9 : 00000001\n");
        file.close();
        QCOMPARE(ORVDebug::RestoreState(path.toStdString()), ORV_STATUS_FAIL);
        QVERIFY(!ORVDebug::IsActive(9));
    }
}

void TestOrvDebug::existingAreas()
{
    // An area of another version is left alone.
    prepareArea(kFullSize, 111, 4096, 256);
    // This slot builds every area itself with prepareArea, so it does not depend on earlier slots.
    QCOMPARE(ORVDebug::Open(true), ORV_STATUS_FAIL);
    QVERIFY(!ORVDebug::IsOpen());

    // Too short for the message ring.
    prepareArea(kSizeWithoutStats - 8, 110, 4096, 256);
    QCOMPARE(ORVDebug::Open(true), ORV_STATUS_FAIL);
    QVERIFY(!ORVDebug::IsOpen());

    // Capacities read from the area are clamped to what the mapping holds.
    prepareArea(kSizeWithoutStats + 100, 110, 99999, 256);
    QCOMPARE(ORVDebug::Open(false), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::MessageRingCapacity(), 4096u);
    // The 100 bytes past the ring hold one 72-byte stats entry, so the capacity is 1 and key 1 is
    // out of range.
    QCOMPARE(ORVDebug::StatsCapacity(), 1u);
    QVERIFY(ORVDebug::TotalBytes() <= kSizeWithoutStats + 100);
    QCOMPARE(ORVDebug::GetPrivateDataLen(), kSizeWithoutStats + 100);
    QCOMPARE(ORVDebug::StatAllocate(1), ORV_STATUS_RANGE);
    QCOMPARE(ORVDebug::StatAllocate(0), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::StatSetValue(0, 7), ORV_STATUS_SUCCESS);

    // A new but short area is set up within its mapping.
    prepareArea(kSizeWithoutStats, 0, 0, 0);
    // A version of 0 makes Open(true) set the area up as new: it writes version 110 and gets no
    // stats because nothing lies past the ring.
    QCOMPARE(ORVDebug::Open(true), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::Version(), 110u);
    QCOMPARE(ORVDebug::StatsCapacity(), 0u);
    QVERIFY(!ORVDebug::HasStats());
    QCOMPARE(ORVDebug::TotalBytes(), uint32_t(kSizeWithoutStats));
    std::vector<uint32_t> keys;
    uint32_t changes = 5;
    // Without stats the key listing reports ORV_STATUS_FEATURE and still zeroes the change count.
    QCOMPARE(ORVDebug::StatGetKeys(keys, changes), ORV_STATUS_FEATURE);
    QCOMPARE(changes, 0u);
    QCOMPARE(ORVDebug::StatGetSequenceNum(changes), ORV_STATUS_FEATURE);
    ORVDebug::Report(1, 6, __FILE__, __LINE__, "stored");
    QCOMPARE(writeIndex(), uint64_t(1));
}

void TestOrvDebug::statistics()
{
    openFreshArea();
    QCOMPARE(ORVDebug::StatsCapacity(), 256u);
    // A second allocation of the same key fails, key 256 equals the capacity and is out of range,
    // and each successful allocation or free adds one to the change count.
    QCOMPARE(ORVDebug::StatAllocate(0), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::StatAllocate(0), ORV_STATUS_FAIL);
    QCOMPARE(ORVDebug::StatAllocate(256), ORV_STATUS_RANGE);
    uint32_t changes = 0;
    QCOMPARE(ORVDebug::StatGetSequenceNum(changes), ORV_STATUS_SUCCESS);
    QCOMPARE(changes, 1u);

    // A timer stopped without a start records nothing.
    QCOMPARE(ORVDebug::StatTimerStop(0), ORV_STATUS_SUCCESS);
    ORVDebugStat info;
    QCOMPARE(ORVDebug::StatGetInfo(0, info), ORV_STATUS_SUCCESS);
    QCOMPARE(info.fCount, 0u);
    // A fresh entry has a count of 0 and a minimum preset to the largest 32-bit value, so any
    // first sample becomes the minimum.
    QCOMPARE(info.fMinimum, 0xFFFFFFFFu);

    for (uint32_t value : {5u, 3u, 9u})
        QCOMPARE(ORVDebug::StatSetValue(0, value), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::StatGetInfo(0, info), ORV_STATUS_SUCCESS);
    QCOMPARE(info.fCount, 3u);
    QCOMPARE(info.fMinimum, 3u);
    QCOMPARE(info.fMaximum, 9u);
    // Samples are kept in the order they were given.
    QCOMPARE(info.fSamples[0], 5u);
    QCOMPARE(info.fSamples[1], 3u);
    QCOMPARE(info.fSamples[2], 9u);
    QVERIFY(info.fLastTimestamp > 0);

    QCOMPARE(ORVDebug::StatTimerStart(0), ORV_STATUS_SUCCESS);
    // Starting the timer leaves the count alone and the increment adds 4, so 3 + 4 = 7.
    QCOMPARE(ORVDebug::StatCounterIncrement(0, 4), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::StatGetInfo(0, info), ORV_STATUS_SUCCESS);
    QCOMPARE(info.fCount, 7u);

    // Reset clears the count and the timestamp but keeps the key allocated.
    QCOMPARE(ORVDebug::StatReset(0), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::StatGetInfo(0, info), ORV_STATUS_SUCCESS);
    QCOMPARE(info.fCount, 0u);
    QCOMPARE(info.fLastTimestamp, uint64_t(0));

    QCOMPARE(ORVDebug::StatFree(0), ORV_STATUS_SUCCESS);
    QCOMPARE(ORVDebug::StatGetSequenceNum(changes), ORV_STATUS_SUCCESS);
    QCOMPARE(changes, 2u);
    QVERIFY(!ORVDebug::StatIsAllocated(0));
    // Operations on a key that is not allocated.
    QCOMPARE(ORVDebug::StatFree(0), ORV_STATUS_FAIL);
    QCOMPARE(ORVDebug::StatReset(0), ORV_STATUS_FAIL);
    QCOMPARE(ORVDebug::StatTimerStart(0), ORV_STATUS_FAIL);
    QCOMPARE(ORVDebug::StatSetValue(0, 1), ORV_STATUS_FAIL);
    QCOMPARE(ORVDebug::StatGetInfo(0, info), ORV_STATUS_FAIL);
    // Key 300 is outside the 256-entry capacity, so ORV_STATUS_RANGE is returned instead of the
    // ORV_STATUS_FAIL seen for an unallocated key in range.
    QCOMPARE(ORVDebug::StatGetInfo(300, info), ORV_STATUS_RANGE);
}

void TestOrvDebug::statisticsBitsAndKeys()
{
    openFreshArea();
    for (uint32_t key : {255u, 63u, 64u})
        QCOMPARE(ORVDebug::StatAllocate(key), ORV_STATUS_SUCCESS);
    // The allocation bitmap starts at byte 64 as four 64-bit words; key k is bit k % 64 of word k
    // / 64, so 63 is the top bit of word 0, 64 is bit 0 of word 1 and 255 is the top bit of word
    // 3.
    const auto* map = static_cast<const unsigned char*>(ORVDebug::GetPrivateDataLoc()) + 64;
    uint64_t words[4] = {};
    std::memcpy(words, map, sizeof words);
    QCOMPARE(words[0], uint64_t(1) << 63);
    QCOMPARE(words[1], uint64_t(1));
    QCOMPARE(words[2], uint64_t(0));
    QCOMPARE(words[3], uint64_t(1) << 63);

    // Both containers start with a stray key to show that the call replaces their contents; the
    // vector comes back in ascending order, and the change count is 3 for the three allocations.
    std::vector<uint32_t> keys{99};
    uint32_t changes = 0;
    QCOMPARE(ORVDebug::StatGetKeys(keys, changes), ORV_STATUS_SUCCESS);
    QCOMPARE(keys, (std::vector<uint32_t>{63, 64, 255}));
    QCOMPARE(changes, 3u);
    std::set<uint32_t> keySet{7};
    QCOMPARE(ORVDebug::StatGetKeys(keySet, changes), ORV_STATUS_SUCCESS);
    QCOMPARE(keySet, (std::set<uint32_t>{63, 64, 255}));
    QVERIFY(ORVDebug::StatIsAllocated(64));
    QVERIFY(!ORVDebug::StatIsAllocated(65));
    QVERIFY(!ORVDebug::StatIsAllocated(256));
}

// Incrementing key 11 by 0 writes one line to stderr and leaves the entry unchanged, which this
// slot checks by capturing stderr into a file.
void TestOrvDebug::counterDumpOfKey11()
{
    openFreshArea();
    QCOMPARE(ORVDebug::StatAllocate(11), ORV_STATUS_SUCCESS);
    ORVDebugStat before;
    QCOMPARE(ORVDebug::StatGetInfo(11, before), ORV_STATUS_SUCCESS);

    QTemporaryDir directory;
    QFile capture(directory.filePath("stderr"));
    QVERIFY(capture.open(QIODevice::ReadWrite));
    // Buffered stderr output is flushed first so earlier text does not end up in the capture; the
    // saved descriptor then restores stderr before any QCOMPARE writes output.
    fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    const ORVStatus status = ORVDebug::StatCounterIncrement(11, 0);
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    QCOMPARE(status, ORV_STATUS_SUCCESS);

    ORVDebugStat after;
    QCOMPARE(ORVDebug::StatGetInfo(11, after), ORV_STATUS_SUCCESS);
    QVERIFY(after == before);
    capture.seek(0);
    // The expected line is sixteen fields, each a space followed by eight hex digits, ending in a
    // newline.
    QCOMPARE(capture.readAll(), QByteArray(" FFFFFFFF" + QByteArray(" 00000000").repeated(15) + "\n"));
}

QTEST_APPLESS_MAIN(TestOrvDebug)
#include "tst_orvdebug.moc"
