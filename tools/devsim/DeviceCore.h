// The device itself, without a line: it answers one request frame at a time from its parameter
// store, and runs what the device does over time (DHCP negotiation, upload location, image
// verification, commit progress) against a clock. Not thread-safe; SimulatedDevice serialises.
#pragma once

#include "Clock.h"
#include "FrameCodec.h"
#include "ModelTable.h"
#include "ParamDefaults.h"
#include "ParamStore.h"

#include <optional>

namespace devsim {

struct DhcpBehaviour
{
    int delayMs = 1500; // from the switch to DHCP to the lease (or the failure)
    bool succeeds = true;
    // Runs from an NFS-mounted root: the numbered-style state reads "none" and never moves.
    bool nfsRoot = false;
};

struct UpdateBehaviour
{
    bool uploadAvailable = true; // false: a claim is not granted (the request reads back 0)
    bool claimedByOther = false; // the upload request already reads 1
    std::string uploadLocation = "/var/upload/image.orvs";
    int uploadLocationDelayMs = 0;
    int verifyDelayMs = 300;
    uint32_t verificationResult = 0; // 0 to 6; see staysVerifying
    bool staysVerifying = false;     // the result stays 1 for ever
    int commitDurationMs = 1000;
    uint32_t commitFinalState = 3;    // 3 committed, 2 or 4 failed
    uint32_t commitProgressEnd = 100; // the commit progress reported at its end (a percent unless changed)
    int rebootDelayMs = 1000;
    bool ignoresReboot = false; // the reboot request is accepted, and the device stays as it is
    std::string newFirmwareVersion = "3.2.0.1";
};

struct WriteRecord
{
    std::string command;
    ParamKey key;
    ParamValue value;
    bool accepted = false;
};

struct ReceivedFile
{
    std::string headerName; // the name the sender gave in its file-header packet
    std::string storedPath; // where the device kept it (always under its own folder)
    Bytes content;
    int64_t declaredSize = -1; // from the attribute packet, -1 when none came
    bool complete = false;
    std::string senderError; // the text of the sender's error packet that ended it
};

struct DeviceOptions
{
    const ModelInfo* model = nullptr; // null: the unknown product
    Identity identity;
    uint32_t protocolVersion = 2;
    DhcpBehaviour dhcp;
    UpdateBehaviour update;
};

class DeviceCore
{
public:
    enum class Action
    {
        None,
        StartKermit,
        Reboot
    };
    struct Reply
    {
        std::optional<Frame> answer;
        Action action = Action::None;
    };

    explicit DeviceCore(const DeviceOptions& options, Clock& clock = Clock::monotonic());

    Reply handle(const Frame& request);
    // A request the device took in without handling it (a fault answered or ignored it).
    void noteUnhandled(const std::string& type) { mCommands.push_back(type); }
    // A request whose frame could not be read: the refusal a device sends back.
    static Frame refusal(const std::string& tag);
    // Moves the behaviour over time to the clock's present.
    void tick();

    // The image arrived by Kermit (or the transfer ended without one).
    void fileReceived(const ReceivedFile& file);
    // Back from a reboot: a committed image becomes the running firmware, the update is reset.
    void rebooted();
    void factoryReset();

    const ModelInfo& model() const { return *mModel; }
    DeviceOptions& options() { return mOptions; }
    ParamStore& store() { return mStore; }
    const std::vector<WriteRecord>& writes() const { return mWrites; }
    const std::vector<std::string>& commands() const { return mCommands; }
    const std::vector<ReceivedFile>& files() const { return mFiles; }
    int commits() const { return mCommits; }
    std::string firmwareVersion() const;

private:
    struct Answer
    {
        ParamStore::Status status;
        std::optional<ParamValue> value;
    };
    Answer read(const ParamKey& key) const;
    Answer write(const std::string& command, const ParamKey& key, const ParamValue& value);
    static std::optional<ParamValue> decodeValue(const Bytes& data, size_t offset, bool wantInt);
    Frame pidc(uint32_t echoId, const Answer& answer) const;
    Frame byNumber(const std::string& command, const Bytes& payload);
    Frame byName(const std::string& command, const Bytes& payload);
    Frame word32(const std::string& command, const Bytes& payload);
    Frame typedString(const std::string& command, const Bytes& payload);
    void afterWrite(const ParamKey& key, const ParamValue& value);
    void startDhcp(int netIf);
    void applyStatic(int netIf);
    void finishDhcp(int netIf);
    int netIfOfAddressMode(const ParamKey& key) const;
    int netIfOfCommit(const ParamKey& key) const;

    DeviceOptions mOptions;
    Clock& mClock;
    const ModelInfo* mModel;
    ParamStore mStore;
    std::vector<WriteRecord> mWrites;
    std::vector<std::string> mCommands;
    std::vector<ReceivedFile> mFiles;
    int mCommits = 0;

    std::optional<int64_t> mDhcpStart[3];
    std::optional<int64_t> mClaimTime;
    std::optional<int64_t> mVerifyStart;
    std::optional<int64_t> mCommitStart;
    bool mCommitted = false;
    bool mOtherHoldsClaim = false;
};

} // namespace devsim
