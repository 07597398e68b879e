/*
 * Answers request frames from the parameter store and runs the device's timed behaviour. handle()
 * first calls tick(), so every answer reflects the clock's present, and logs the request type. It
 * then dispatches by the four-letter type to byNumber, byName, word32 or typedString, which read
 * through read() or write through write(). An accepted write goes on to afterWrite(), which starts
 * or cancels the timers behind DHCP, the upload location, verification and commit; tick() turns
 * time elapsed on those timers into store changes. factoryReset() and rebooted() clear the timers,
 * but the logs of writes, commands and files survive both.
 */
#include "DeviceCore.h"

#include <algorithm>
#include <cctype>

namespace devsim {

namespace {

// By-name replies carry no parameter number, so their PIDC echo word is always this.
constexpr uint32_t kNamedEchoId = 0;

// The lease handed out on interface index 0, 1 or 2; finishDhcp derives the gateway from it.
std::string leaseAddress(int netIf)
{
    static const char* const addresses[] = {"192.168.50.23", "10.50.1.23", "10.50.2.23"};
    return addresses[netIf];
}

// Collects bytes from offset up to the first NUL or the end of data; an offset at or past the end
// gives an empty text.
std::string textUpToNul(const Bytes& data, size_t offset)
{
    std::string text;
    for (size_t i = offset; i < data.size() && data[i] != 0; ++i) {
        text.push_back(char(data[i]));
    }
    return text;
}

} // namespace

// A null model falls back to the unknown product before factoryReset() fills the store from it.
DeviceCore::DeviceCore(const DeviceOptions& options, Clock& clock)
    : mOptions(options)
    , mClock(clock)
    , mModel(options.model != nullptr ? options.model : &ModelTable::unknownProduct())
{
    factoryReset();
}

std::string DeviceCore::firmwareVersion() const
{
    // Numbered-style (enetd) models keep the version as text; the others keep it as an integer
    // shown dotted.
    if (mModel->enetd) {
        return mStore.textValue(ids::kFirmwareVersion);
    }
    return ParamDefaults::intToDotted(mStore.intValue(names::kSwVersion));
}

void DeviceCore::factoryReset()
{
    // Only the store, the claim flag and the timers are reset; the write, command and file logs
    // and the commit count are kept.
    ParamDefaults::fill(mStore, *mModel, mOptions.identity);
    mOtherHoldsClaim = mOptions.update.claimedByOther;
    if (mOtherHoldsClaim) {
        // Another party's claim shows as an upload request that already reads 1.
        mStore.define(ids::kUploadRequest, 1u);
    }
    for (auto& start : mDhcpStart) {
        start.reset();
    }
    mClaimTime.reset();
    mVerifyStart.reset();
    mCommitStart.reset();
    mCommitted = false;
}

Frame DeviceCore::refusal(const std::string& tag)
{
    // The tag is padded with spaces, or cut, to exactly eight bytes.
    Bytes payload(tag.begin(), tag.end());
    payload.resize(8, ' ');
    return {"NACK", payload};
}

DeviceCore::Reply DeviceCore::handle(const Frame& request)
{
    // Timers are advanced before answering, so a read sees any DHCP lease or commit progress that
    // has come due.
    tick();
    mCommands.push_back(request.type);
    const Bytes& p = request.payload;
    const std::string& t = request.type;
    if (t == "HWDY") {
        Bytes payload;
        FrameCodec::putWord(payload, mOptions.protocolVersion);
        return {Frame{"HIYA", payload}};
    }
    if (t == "YUHU") {
        return {Frame{"2U2!", {}}};
    }
    if (t == "HURU") {
        return {Frame{"IAMA", Bytes(mModel->productId.begin(), mModel->productId.end())}};
    }
    if (t == "EDTM") {
        Bytes payload;
        FrameCodec::putWord(payload, 0);
        // A zero word is answered and the caller is asked to hand the line to Kermit.
        return {Frame{"DTMI", payload}, Action::StartKermit};
    }
    if (t == "PGID" || t == "PSID") {
        Reply reply{byNumber(t, p)};
        // A reboot is signalled only when a PSID to the reboot parameter came back with a value
        // and a zero status word at offset 4, and the options do not ignore reboots.
        if (t == "PSID" && FrameCodec::word(p, 0) == ids::kReboot && reply.answer->payload.size() >= 8 &&
            FrameCodec::word(reply.answer->payload, 4) == 0 && !mOptions.update.ignoresReboot) {
            reply.action = Action::Reboot;
        }
        return reply;
    }
    if (t == "PGNM" || t == "PSNM") {
        return {byName(t, p)};
    }
    if (t == "PG32" || t == "PS32") {
        return {word32(t, p)};
    }
    if (t == "PGST" || t == "PSST") {
        return {typedString(t, p)};
    }
    return {refusal("UNSUPCMD")};
}

DeviceCore::Answer DeviceCore::read(const ParamKey& key) const
{
    auto value = mStore.get(key);
    if (!value) {
        return {ParamStore::Status::NoSuchParam, std::nullopt};
    }
    return {ParamStore::Status::Ok, value};
}

DeviceCore::Answer DeviceCore::write(const std::string& command, const ParamKey& key, const ParamValue& value)
{
    // Every attempt that reaches the store is logged with whether it was accepted; only accepted
    // ones trigger behaviour.
    const ParamStore::Status status = mStore.set(key, value);
    mWrites.push_back({command, key, value, status == ParamStore::Status::Ok});
    if (status != ParamStore::Status::Ok) {
        return {status, std::nullopt};
    }
    afterWrite(key, value);
    return {status, mStore.get(key)};
}

std::optional<ParamValue> DeviceCore::decodeValue(const Bytes& data, size_t offset, bool wantInt)
{
    // An offset past the end arises from a by-name payload without a NUL after the name.
    if (offset > data.size()) {
        return std::nullopt;
    }
    if (wantInt) {
        // A number must fill exactly the four bytes after the offset; a longer or shorter rest is
        // rejected.
        if (data.size() - offset != 4) {
            return std::nullopt;
        }
        return ParamValue(FrameCodec::word(data, offset));
    }
    // A text is sent with its terminating NUL; four bytes that do not end in one are a number.
    if (data.size() == offset || data.back() != 0) {
        return std::nullopt;
    }
    return ParamValue(textUpToNul(data, offset));
}

Frame DeviceCore::pidc(uint32_t echoId, const Answer& answer) const
{
    Bytes payload;
    // Layout: echo id, status, a type word (0 for a number or no value, 1 for text), then the
    // value word or the text.
    FrameCodec::putWord(payload, echoId);
    FrameCodec::putWord(payload, uint32_t(answer.status));
    if (!answer.value) {
        FrameCodec::putWord(payload, 0);
        FrameCodec::putWord(payload, 0);
    } else if (answer.value->isInt()) {
        FrameCodec::putWord(payload, 0);
        FrameCodec::putWord(payload, answer.value->toInt());
    } else {
        FrameCodec::putWord(payload, 1);
        FrameCodec::putText(payload, answer.value->toText(), true);
    }
    return {"PIDC", payload};
}

Frame DeviceCore::byNumber(const std::string& command, const Bytes& payload)
{
    const uint32_t id = FrameCodec::word(payload, 0);
    if (command == "PGID") {
        return pidc(id, read(id));
    }
    // The current value decides whether the new bytes are decoded as a number or a text; a failed
    // write is logged with the bytes read as text.
    auto current = mStore.get(id);
    if (!current) {
        mWrites.push_back({command, id, ParamValue(textUpToNul(payload, 4)), false});
        return pidc(id, {ParamStore::Status::NoSuchParam, std::nullopt});
    }
    auto value = decodeValue(payload, 4, current->isInt());
    if (!value) {
        mWrites.push_back({command, id, ParamValue(textUpToNul(payload, 4)), false});
        return pidc(id, {ParamStore::Status::WrongType, std::nullopt});
    }
    return pidc(id, write(command, id, *value));
}

Frame DeviceCore::byName(const std::string& command, const Bytes& payload)
{
    const std::string name = textUpToNul(payload, 0);
    // Skips the name's NUL: "ip\0" followed by a word gives a value offset of 3.
    const size_t valueOffset = name.size() + 1;
    if (command == "PGNM") {
        return pidc(kNamedEchoId, read(name));
    }
    auto current = mStore.get(name);
    if (!current) {
        mWrites.push_back({command, name, ParamValue(textUpToNul(payload, valueOffset)), false});
        return pidc(kNamedEchoId, {ParamStore::Status::NoSuchParam, std::nullopt});
    }
    auto value = decodeValue(payload, valueOffset, current->isInt());
    if (!value) {
        mWrites.push_back({command, name, ParamValue(textUpToNul(payload, valueOffset)), false});
        return pidc(kNamedEchoId, {ParamStore::Status::WrongType, std::nullopt});
    }
    return pidc(kNamedEchoId, write(command, name, *value));
}

Frame DeviceCore::word32(const std::string& command, const Bytes& payload)
{
    const uint32_t id = FrameCodec::word(payload, 0);
    Answer answer = read(id);
    // A text parameter is refused here; a missing one keeps read()'s NoSuchParam, and PS32 writes
    // only when the parameter exists.
    if (answer.value && !answer.value->isInt()) {
        answer = {ParamStore::Status::WrongType, std::nullopt};
    } else if (command == "PS32" && answer.value) {
        answer = write(command, id, ParamValue(FrameCodec::word(payload, 4)));
    }
    Bytes out;
    FrameCodec::putWord(out, id);
    FrameCodec::putWord(out, uint32_t(answer.status));
    // Without a value the reply still carries a zero value word, so P32C is always twelve bytes.
    FrameCodec::putWord(out, answer.value ? answer.value->toInt() : 0);
    return {"P32C", out};
}

Frame DeviceCore::typedString(const std::string& command, const Bytes& payload)
{
    const uint32_t id = FrameCodec::word(payload, 0);
    Answer answer = read(id);
    // The mirror of word32: a numeric parameter is refused, and PSST writes only an existing text.
    if (answer.value && answer.value->isInt()) {
        answer = {ParamStore::Status::WrongType, std::nullopt};
    } else if (command == "PSST" && answer.value) {
        answer = write(command, id, ParamValue(textUpToNul(payload, 4)));
    }
    Bytes out;
    FrameCodec::putWord(out, id);
    FrameCodec::putWord(out, uint32_t(answer.status));
    if (answer.value) {
        // Unlike PIDC, the text goes out with putText's flag cleared, and nothing follows the
        // status when there is no value.
        FrameCodec::putText(out, answer.value->toText(), false);
    }
    return {"PSTC", out};
}

int DeviceCore::netIfOfAddressMode(const ParamKey& key) const
{
    // Interfaces 0 to mediaInterfaces inclusive are searched; -1 means the key is no interface's
    // address mode.
    for (int netIf = 0; netIf <= mModel->mediaInterfaces; ++netIf) {
        if (key == ParamKey(ParamDefaults::interfaceParams(netIf).addressMode)) {
            return netIf;
        }
    }
    return -1;
}

int DeviceCore::netIfOfCommit(const ParamKey& key) const
{
    // Only enetd models have per-interface commit parameters, so for others this always gives -1.
    for (int netIf = 0; mModel->enetd && netIf <= mModel->mediaInterfaces; ++netIf) {
        if (key == ParamKey(ParamDefaults::interfaceParams(netIf).commit)) {
            return netIf;
        }
    }
    return -1;
}

void DeviceCore::afterWrite(const ParamKey& key, const ParamValue& value)
{
    const int64_t now = mClock.nowMs();
    if (const int netIf = netIfOfAddressMode(key); netIf >= 0) {
        // Mode 1 starts DHCP; any other mode cancels a negotiation still pending. The early return
        // skips the final tick().
        if (value.toInt() == 1) {
            startDhcp(netIf);
        } else {
            mDhcpStart[netIf].reset();
        }
        return;
    }
    if (const int netIf = netIfOfCommit(key); netIf >= 0) {
        applyStatic(netIf);
        return;
    }
    if (key == ParamKey(names::kNetworkCommand) && value.toInt() == 2) {
        applyStatic(0);
        return;
    }
    if (key == ParamKey(ids::kUploadRequest)) {
        // A claim when no upload is available is undone, so the request reads back 0; while
        // another party holds the claim, the request stays as written and no location is
        // scheduled.
        if (value.toInt() == 1 && !mOptions.update.uploadAvailable) {
            mStore.define(ids::kUploadRequest, 0u);
        } else if (value.toInt() == 1 && !mOtherHoldsClaim) {
            mClaimTime = now;
        } else if (value.toInt() != 1) {
            // Writing anything but 1 releases the claim, including another party's, and clears the
            // location.
            mOtherHoldsClaim = false;
            mClaimTime.reset();
            mStore.define(ids::kUploadLocation, "");
        }
    } else if (key == ParamKey(ids::kVerificationRequest)) {
        mVerifyStart = now;
        // The result reads 1 until tick() replaces it once the image has arrived.
        mStore.define(ids::kVerificationResult, 1u);
    } else if (key == ParamKey(ids::kCommitRequest) && value.toInt() == 1) {
        mCommitStart = now;
        mStore.define(ids::kCommitState, 1u);
        mStore.define(ids::kCommitProgress, 0u);
    } else if (key == ParamKey(ids::kFactoryReset) && (value.toInt() == 1 || value.toInt() == 2)) {
        factoryReset();
    }
    // With a zero delay, the upload location appears within the same write.
    tick();
}

void DeviceCore::startDhcp(int netIf)
{
    // On an NFS root the enetd state is set to "none" and no timer starts, so no lease ever
    // follows.
    if (mOptions.dhcp.nfsRoot && mModel->enetd) {
        mStore.set(ParamDefaults::interfaceParams(netIf).dhcpState, "none");
        return;
    }
    mDhcpStart[netIf] = mClock.nowMs();
    if (mModel->enetd) {
        mStore.set(ParamDefaults::interfaceParams(netIf).dhcpState, "discover");
    } else {
        mStore.set(names::kNetworkState, uint32_t(kNetworkRunning));
    }
}

void DeviceCore::applyStatic(int netIf)
{
    // Counted on every commit request, even when the interface is not in static mode (2) and
    // nothing else changes.
    ++mCommits;
    const InterfaceParams& p = ParamDefaults::interfaceParams(netIf);
    if (mStore.intValue(p.addressMode) != 2) {
        return;
    }
    mDhcpStart[netIf].reset();
    // The configured address, mask and gateway become the ones in use; older models only report a
    // network state.
    if (mModel->enetd) {
        mStore.set(p.addressInUse, mStore.textValue(p.address));
        mStore.set(p.maskInUse, mStore.textValue(p.mask));
        mStore.set(p.gatewayInUse, mStore.textValue(p.gateway));
        mStore.set(p.dhcpState, "disabled");
    } else {
        mStore.set(names::kNetworkState, uint32_t(kNetworkFailed));
    }
}

void DeviceCore::finishDhcp(int netIf)
{
    mDhcpStart[netIf].reset();
    const InterfaceParams& p = ParamDefaults::interfaceParams(netIf);
    const bool ok = mOptions.dhcp.succeeds;
    const std::string address = leaseAddress(netIf);
    const std::string gateway = address.substr(0, address.rfind('.')) + ".1";
    if (mModel->enetd) {
        mStore.set(p.dhcpState, ok ? "bound" : "disabled");
        if (ok) {
            mStore.set(p.addressInUse, address);
            mStore.set(p.maskInUse, "255.255.255.0");
            mStore.set(p.gatewayInUse, gateway);
        }
        return;
    }
    mStore.set(names::kNetworkState, uint32_t(ok ? kNetworkBound : kNetworkFailed));
    if (ok) {
        // Older models hold addresses as integers converted from dotted text.
        mStore.set(names::kDhcpAddress, ParamDefaults::dottedToInt(address));
        mStore.set(names::kDhcpMask, ParamDefaults::dottedToInt("255.255.255.0"));
        mStore.set(names::kDhcpGateway, ParamDefaults::dottedToInt(gateway));
    }
}

void DeviceCore::tick()
{
    const int64_t now = mClock.nowMs();
    for (int netIf = 0; netIf <= mModel->mediaInterfaces; ++netIf) {
        if (!mDhcpStart[netIf]) {
            continue;
        }
        const int64_t elapsed = now - *mDhcpStart[netIf];
        // With the default 1500 ms, an enetd state reads "request" from 750 ms and is bound or
        // disabled from 1500 ms.
        if (elapsed >= mOptions.dhcp.delayMs) {
            finishDhcp(netIf);
        } else if (mModel->enetd && elapsed >= mOptions.dhcp.delayMs / 2) {
            mStore.set(ParamDefaults::interfaceParams(netIf).dhcpState, "request");
        }
    }
    const UpdateBehaviour& u = mOptions.update;
    if (mClaimTime && now - *mClaimTime >= u.uploadLocationDelayMs) {
        mStore.define(ids::kUploadLocation, u.uploadLocation);
        mClaimTime.reset();
    }
    if (mVerifyStart && !u.staysVerifying && now - *mVerifyStart >= u.verifyDelayMs) {
        // Verification waits for the last received file to be complete; until then the timer keeps
        // running and the result stays 1.
        const bool haveImage = !mFiles.empty() && mFiles.back().complete;
        if (haveImage) {
            mStore.define(ids::kVerificationResult, u.verificationResult);
            mVerifyStart.reset();
        }
    }
    if (mCommitStart) {
        const int64_t elapsed = now - *mCommitStart;
        // At least 1 ms, so the division below never divides by zero. Example: at 250 of 1000 ms
        // with an end of 100, progress reads 25.
        const int64_t duration = std::max(1, u.commitDurationMs);
        if (elapsed >= duration) {
            mStore.define(ids::kCommitProgress, u.commitProgressEnd);
            mStore.define(ids::kCommitState, u.commitFinalState);
            // Only a final state of 0 or 3 lets the next reboot install the new firmware version.
            mCommitted = u.commitFinalState == 0 || u.commitFinalState == 3;
            mCommitStart.reset();
        } else {
            mStore.define(ids::kCommitProgress, uint32_t(elapsed * int64_t(u.commitProgressEnd) / duration));
        }
    }
}

void DeviceCore::fileReceived(const ReceivedFile& file)
{
    mFiles.push_back(file);
}

void DeviceCore::rebooted()
{
    if (mCommitted && !mOptions.update.newFirmwareVersion.empty()) {
        // Storing the version in the identity keeps it across a later factoryReset(), which
        // refills from that identity.
        mOptions.identity.firmwareVersion = mOptions.update.newFirmwareVersion;
        if (mModel->enetd) {
            mStore.set(ids::kFirmwareVersion, mOptions.update.newFirmwareVersion);
        } else {
            mStore.set(names::kSwVersion, ParamDefaults::dottedToInt(mOptions.update.newFirmwareVersion));
        }
    }
    // The update parameters return to zero or empty and their timers stop; DHCP timers are left
    // running.
    for (uint32_t id : {ids::kUpdateState, ids::kVerificationResult, ids::kCommitRequest, ids::kCommitState,
                        ids::kCommitProgress, ids::kReboot, ids::kUploadRequest}) {
        mStore.define(id, 0u);
    }
    mStore.define(ids::kVerificationRequest, "");
    mStore.define(ids::kUploadLocation, "");
    mClaimTime.reset();
    mVerifyStart.reset();
    mCommitStart.reset();
    mCommitted = false;
}

} // namespace devsim
