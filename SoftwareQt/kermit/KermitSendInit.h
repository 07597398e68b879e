#pragma once
// The Send-Init exchange: what this sender offers, and what it agrees to from the receiver's
// acknowledgement.

#include "KermitEngine.h"

namespace orvkermit {

// Writes the data field of our Send-Init packet; returns its length.
int buildSendInit(const KermitControl& k, unsigned char* out);

// Agrees the link parameters from the receiver's Send-Init acknowledgement (absent fields take
// the protocol's defaults) and stores them in k.link.
void negotiate(KermitControl& k, const unsigned char* data, int length);

// The block check our Send-Init asks for: the one in force once the receiver agrees to it.
int requestedCheckType(const KermitControl& k);

// The protocol's defaults, in force until the Send-Init exchange is done.
KermitLinkParameters defaultLinkParameters();

} // namespace orvkermit
