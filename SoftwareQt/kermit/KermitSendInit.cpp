/*
 * Builds the data field of the sender's Send-Init packet and turns the receiver's acknowledgement
 * into the link parameters kept in k.link. buildSendInit writes the fields in the order of Field,
 * then a window size and a long-packet length in two base-95 digits. negotiate reads the same
 * positions back, starting from defaultLinkParameters and taking a value only where the reply
 * offers an acceptable one. ourBinPrefix, ourCheckType and offeredWindow serve both, so what is
 * accepted never exceeds what was offered.
 */
#include "KermitSendInit.h"

#include "KermitFrame.h"

namespace orvkermit {

namespace {

constexpr int kCapaLongPackets = 2;
constexpr int kCapaSlidingWindows = 4;
constexpr int kCapaAttributes = 8;
constexpr int kDefaultLongPacket = 500;
constexpr int kOurTimeout = 7;
constexpr unsigned char kCtlPrefix = '#';
constexpr unsigned char kBinPrefix = '&';
constexpr unsigned char kRepeatPrefix = '~';

// Fields of the Send-Init data, in order.
enum Field
{
    fMaxl,
    fTime,
    fNpad,
    fPadc,
    fEol,
    fQctl,
    fQbin,
    fChkt,
    fRept,
    fCapas,
};

bool isPrefixChar(unsigned char c)
{
    return (c >= 33 && c <= 62) || (c >= 96 && c <= 126);
}

unsigned char ourBinPrefix(const KermitControl& k)
{
    // With parity the eighth bit can't cross the line, so '&' is asked for; without it, 'Y' only
    // agrees to a prefix the receiver wants.
    return k.parity ? kBinPrefix : 'Y';
}

unsigned char ourCheckType(const KermitControl& k)
{
    // Types outside 1 to 3 fall back to 1; type 3 is sent as '3'.
    const int type = k.blockCheckType >= 1 && k.blockCheckType <= 3 ? k.blockCheckType : 1;
    return static_cast<unsigned char>('0' + type);
}

int offeredWindow(const KermitControl& k)
{
    return k.windowSize < 1 ? 1 : k.windowSize > kKermitMaxWindow ? kKermitMaxWindow : k.windowSize;
}

} // namespace

int requestedCheckType(const KermitControl& k)
{
    return ourCheckType(k) - '0';
}

KermitLinkParameters defaultLinkParameters()
{
    KermitLinkParameters link{};
    link.sendPacketMax = 80;
    link.window = 1;
    link.checkType = 1;
    link.ctlPrefix = kCtlPrefix;
    link.endOfLine = 13;
    link.peerTimeout = kOurTimeout;
    return link;
}

int buildSendInit(const KermitControl& k, unsigned char* out)
{
    int longMax = k.maxReceiveLength - 16;
    if (longMax > kKermitMaxPacket)
        longMax = kKermitMaxPacket;
    int n = 0;
    out[n++] = toChar(kNormalMax);
    out[n++] = toChar(kOurTimeout);
    out[n++] = toChar(0);
    out[n++] = ctl(0);
    out[n++] = toChar(k.endOfLine);
    out[n++] = kCtlPrefix;
    out[n++] = ourBinPrefix(k);
    out[n++] = ourCheckType(k);
    out[n++] = kRepeatPrefix;
    out[n++] = toChar(kCapaLongPackets | kCapaSlidingWindows | kCapaAttributes);
    out[n++] = toChar(offeredWindow(k));
    // Two base-95 digits: 1000 goes as 10 and 50.
    out[n++] = toChar(longMax / 95);
    out[n++] = toChar(longMax % 95);
    return n;
}

void negotiate(KermitControl& k, const unsigned char* data, int length)
{
    KermitLinkParameters link = defaultLinkParameters();
    // Positions past the end of a short reply read as 0, so absent fields keep the defaults
    // already in link.
    auto field = [&](int index) { return index < length ? data[index] : static_cast<unsigned char>(0); };
    auto number = [&](int index) { return index < length ? unChar(data[index]) : 0; };

    if (number(fMaxl) >= 10 && number(fMaxl) <= kNormalMax)
        link.sendPacketMax = number(fMaxl);
    if (number(fTime) > 0)
        link.peerTimeout = number(fTime);
    link.padCount = number(fNpad);
    link.padChar = ctl(field(fPadc));
    if (number(fEol) > 0 && number(fEol) < 32)
        link.endOfLine = static_cast<unsigned char>(number(fEol));

    const unsigned char ours = ourBinPrefix(k);
    const unsigned char theirs = field(fQbin);
    // The prefix is ours when we need one and they accept it, or theirs when we only agreed and it
    // differs from the control prefix; otherwise binPrefix stays at its default.
    if (isPrefixChar(ours) && (theirs == 'Y' || theirs == ours))
        link.binPrefix = ours;
    else if (ours == 'Y' && isPrefixChar(theirs) && theirs != kCtlPrefix)
        link.binPrefix = theirs;

    if (field(fChkt) == ourCheckType(k))
        link.checkType = field(fChkt) - '0';
    if (field(fRept) == kRepeatPrefix && link.binPrefix != kRepeatPrefix)
        link.repeatPrefix = kRepeatPrefix;

    // Capability bytes go on while their low bit is set, and the window follows the last one. For
    // a single byte 14, the window is at index 10 and the long length is at 11 and 12.
    int capas = 0;
    int next = fCapas;
    if (next < length) {
        capas = unChar(data[next]);
        while (next < length && (unChar(data[next]) & 1))
            ++next;
        ++next;
    }
    link.attributes = capas & kCapaAttributes;
    if ((capas & kCapaSlidingWindows) && next < length) {
        const int window = unChar(data[next]);
        link.window = window < 1 ? 1 : window > offeredWindow(k) ? offeredWindow(k) : window;
    }
    if (capas & kCapaLongPackets) {
        // A length of 0 means 500; long packets turn on only above kNormalMax.
        int longMax = number(next + 1) * 95 + number(next + 2);
        if (longMax <= 0)
            longMax = kDefaultLongPacket;
        if (longMax > kNormalMax) {
            link.longPackets = true;
            link.sendPacketMax = longMax > kKermitMaxPacket ? kKermitMaxPacket : longMax;
        }
    }
    k.link = link;
}

} // namespace orvkermit
