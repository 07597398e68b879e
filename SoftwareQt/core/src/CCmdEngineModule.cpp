// Command engine: firmware-update parameters, identity and version reads, the idle check, web-access
// authentication and the factory resets. Each is one or two generic parameter accesses.
//
// The program's own writes here are made sure of after a lost answer (CCmdEngine::kWriteTries): the
// authentication flag, the password reset, the factory resets, every update state and the
// verification request are sent again (the same value twice, a device reset twice to its factory
// settings, or a verification of the same image started again, is as once); the upload request (the
// claim and its release) is read back first, since a second claim restarts the device's preparation
// of its upload space. The commit and restart requests keep the update stages' own handling: sent
// twice, each may start its work again on a device that took the first.
#include "CCmdEngine.h"

#include "CFactoryDefaults.h"

#include <QDebug>

namespace {

constexpr uint32_t kFirmwareVersionParamID = 0x201;
constexpr uint32_t kSafebootVersionParamID = 0x204;
constexpr uint32_t kBootloaderVersionParamID = 0x205;
constexpr uint32_t kFirmwareUpdateStateParamID = 0x206;
constexpr uint32_t kImageVerificationParamID = 0x208;
constexpr uint32_t kCommitRequestParamID = 0x209;
constexpr uint32_t kImageCommitStateParamID = 0x20A;
constexpr uint32_t kImageCommitProgressParamID = 0x20B;
constexpr uint32_t kRebootParamID = 0x20C;
constexpr uint32_t kVerificationRequestParamID = 0x20D;
constexpr uint32_t kUploadRequestParamID = 0x20E;
constexpr uint32_t kUploadLocationParamID = 0x20F;
constexpr uint32_t kSerialNumberParamID = 0x2000002;
constexpr uint32_t kFactoryResetParamID = 0x63010000;

constexpr uint32_t kCommitRequestStart = 1;
constexpr uint32_t kFactoryResetWarm = 1;
constexpr uint32_t kFactoryResetCold = 2;

constexpr auto kSWVersionName = "eParamID_SWVersion";
constexpr auto kAuthenticationName = "eParamID_Authentication";
constexpr auto kSystemPasswordName = "eParamID_SystemPassword";
constexpr auto kFormattedSerialNumberName = "eParamID_FormattedSerialNumber";
constexpr auto kSafebootModeName = "eParamID_SafebootMode";
constexpr auto kPCBRevisionName = "eParamID_PCB_Revision";

// A device without a serial number of its own reports this one.
constexpr auto kUnsetSerialNumber = "0";

// The streaming recorders, the only models that can be busy when an update starts.
constexpr const char* kRecorderProductIDs[] = {"DRUMEL", "DRUMEL-PLUS"};

bool isRecorder(const QString& productID)
{
    for (const char* recorder : kRecorderProductIDs) {
        if (productID == QLatin1String(recorder)) {
            return true;
        }
    }
    return false;
}

// Record and stream states in which a recorder does nothing.
bool isIdleReplicatorState(uint32_t state)
{
    return state == 1 || state == 3;
}

} // namespace

eResult_t CCmdEngine::GetModuleCurrentFirmwareVersion(QString& version) const
{
    if (_productFeatures.usesUpdateD(_boardID)) {
        return GetStringParamByID(kFirmwareVersionParamID, version);
    }
    return GetNetworkDottedIPParamByName(QString::fromLatin1(kSWVersionName), version);
}

eResult_t CCmdEngine::GetModuleIdle(bool& idle) const
{
    const char* const operation = "GetModuleIdle";
    QString productID;
    eResult_t result = GetModuleProductID(productID);
    if (result != eResultOK) {
        LogFailedCall(result, "GetModuleProductID()", operation);
        return result;
    }
    if (!isRecorder(productID)) {
        idle = true;
        return eResultOK;
    }
    uint32_t recordState = 0;
    result = GetIntParamByID(CommonConfig::eParamID_ReplicatorRecordState, recordState);
    if (result != eResultOK) {
        LogFailedCall(result, "CommonConfig::eParamID_ReplicatorRecordState", operation);
        return result;
    }
    uint32_t streamState = 0;
    result = GetIntParamByID(CommonConfig::eParamID_ReplicatorStreamState, streamState);
    if (result != eResultOK) {
        LogFailedCall(result, "CommonConfig::eParamID_ReplicatorStreamState", operation);
        return result;
    }
    idle = isIdleReplicatorState(recordState) && isIdleReplicatorState(streamState);
    return eResultOK;
}

eResult_t CCmdEngine::GetModuleUploadRequest(unsigned int& value) const
{
    return GetIntParamByID(kUploadRequestParamID, value);
}

eResult_t CCmdEngine::SetModuleUploadRequest(unsigned int value) const
{
    return SetIntParamByIDReadBack(kUploadRequestParamID, value);
}

eResult_t CCmdEngine::GetModuleUploadPath(QString& path) const
{
    return GetStringParam(kUploadLocationParamID, path);
}

eResult_t CCmdEngine::GetModuleFirmwareUpdateState(unsigned int& state) const
{
    return GetIntParamByID(kFirmwareUpdateStateParamID, state);
}

eResult_t CCmdEngine::SetModuleFirmwareUpdateState(unsigned int state) const
{
    return MadeSure([this, state] { return SetIntParamByID(kFirmwareUpdateStateParamID, state); });
}

eResult_t CCmdEngine::GetModuleImageVerification(unsigned int& result) const
{
    return GetIntParamByID(kImageVerificationParamID, result);
}

eResult_t CCmdEngine::GetModuleImageCommitState(unsigned int& state) const
{
    return GetIntParamByID(kImageCommitStateParamID, state);
}

eResult_t CCmdEngine::GetModuleImageCommitProgress(unsigned int& percent) const
{
    return GetIntParamByID(kImageCommitProgressParamID, percent);
}

eResult_t CCmdEngine::GetModuleAuthenticationEnabled(bool& enabled) const
{
    static const QString name = QString::fromLatin1(kAuthenticationName);
    uint32_t value = 0;
    const eResult_t result = GetIntParamByName(name, value);
    if (result != eResultOK) {
        LogFailure(result, name, "GetModuleAuthenticationEnabled");
    }
    enabled = result == eResultOK && value != 0;
    return result;
}

eResult_t CCmdEngine::SetModuleAuthenticationEnabled(bool enabled) const
{
    static const QString name = QString::fromLatin1(kAuthenticationName);
    return MadeSure([this, enabled] { return SetIntParamByName(name, enabled ? 1 : 0); });
}

eResult_t CCmdEngine::ResetModulePassword() const
{
    static const QString name = QString::fromLatin1(kSystemPasswordName);
    const QString password = CFactoryDefaults::WebPassword();
    QString echoed;
    return MadeSure([this, &password, &echoed] { return SetStringParamByName(name, password, echoed); });
}

eResult_t CCmdEngine::GetModuleSerialNumber(QString& serial) const
{
    const eResult_t result = GetStringParamByName(QString::fromLatin1(kFormattedSerialNumberName), serial);
    if (result == eResultGetSetCmdNoSuchParamID || result == eResultGetSetCmdWrongType ||
        serial == QLatin1String(kUnsetSerialNumber)) {
        return GetStringParamByID(kSerialNumberParamID, serial);
    }
    return result;
}

eResult_t CCmdEngine::GetModuleSafebootModeEnabled(unsigned int& mode) const
{
    return GetIntParamByName(QString::fromLatin1(kSafebootModeName), mode);
}

eResult_t CCmdEngine::GetModulePCBRevision(unsigned int& revision) const
{
    return GetIntParamByName(QString::fromLatin1(kPCBRevisionName), revision);
}

bool CCmdEngine::TransferDataFile(QString path) const
{
    return _commProtocol.kermitXfer(path.toUtf8());
}

eResult_t CCmdEngine::VerifyUploadedFirmware(QString path) const
{
    return MadeSure([this, &path] { return SetStringParamByID(kVerificationRequestParamID, path); });
}

eResult_t CCmdEngine::GetModuleUpdateFimrwareFromFile(QString& path) const
{
    return GetStringParamByID(kVerificationRequestParamID, path);
}

eResult_t CCmdEngine::GetModuleSafebootVersion(QString& version) const
{
    return GetStringParamByID(kSafebootVersionParamID, version);
}

eResult_t CCmdEngine::GetModuleBootloaderVersion(QString& version) const
{
    return GetStringParamByID(kBootloaderVersionParamID, version);
}

eResult_t CCmdEngine::CommitUploadedFirmware() const
{
    return SetIntParamByID(kCommitRequestParamID, kCommitRequestStart);
}

eResult_t CCmdEngine::RebootModule(CommonConfig::eFWImage_t image) const
{
    return SetIntParamByID(kRebootParamID, image);
}

eResult_t CCmdEngine::WarmFuzzyFactoryReset() const
{
    return MadeSure([this] { return SetIntParamByID(kFactoryResetParamID, kFactoryResetWarm); });
}

eResult_t CCmdEngine::ColdHardFactoryReset() const
{
    return MadeSure([this] { return SetIntParamByID(kFactoryResetParamID, kFactoryResetCold); });
}
