/*
 * Opens one session, returns its result and drops the session when it leaves scope.
 */
#include "platform/TlsProbe.h"

#include "platform/TdsTlsSession.h"

namespace platform {

TlsProbeResult ProbeServerCertificate(const TlsProbeRequest& request) {
  TdsTlsSession session;
  return session.Open(request);
}

}  // namespace platform
