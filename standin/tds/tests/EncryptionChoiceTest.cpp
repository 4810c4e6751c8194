// The pre-login encryption answer for each request, with and without a certificate and
// with the server forcing encryption.
#include <gtest/gtest.h>

#include "standin/tds/Login.h"
#include "standin/tds/Protocol.h"

namespace standin::tds {
namespace {

TEST(ChooseEncryption, FollowsTheClientAndTheServersForce) {
  constexpr auto kNone = EncryptionScope::kNone, kLogin = EncryptionScope::kLoginOnly,
                 kSession = EncryptionScope::kSession, kRefuse = EncryptionScope::kRefuse;
  struct Case {
    bool has;
    uint8_t asked;
    bool certificate, force;
    uint8_t answer;
    EncryptionScope scope;
  } cases[] = {
      {true, kEncryptOff, true, false, kEncryptOff, kLogin},
      {true, kEncryptOff, true, true, kEncryptRequired, kSession},
      {true, kEncryptOn, true, false, kEncryptOn, kSession},
      {true, kEncryptOn | 0x80, true, false, kEncryptOn, kSession},  // a client certificate is not asked for
      {true, kEncryptNotSupported, true, false, kEncryptNotSupported, kNone},
      {true, kEncryptNotSupported, true, true, kEncryptRequired, kRefuse},
      {false, 0, true, false, kEncryptNotSupported, kNone},
      {false, 0, true, true, kEncryptRequired, kRefuse},
      {true, kEncryptOn, false, true, kEncryptNotSupported, kNone},  // no certificate, nothing to offer
  };
  for (const Case& c : cases) {
    PreLoginRequest request;
    request.has_encryption = c.has;
    request.encryption = c.asked;
    EncryptionChoice choice = ChooseEncryption(request, c.certificate, c.force);
    EXPECT_EQ(choice.answer, c.answer) << int(c.asked) << " force " << c.force;
    EXPECT_EQ(choice.scope, c.scope) << int(c.asked) << " force " << c.force;
  }
}

}  // namespace
}  // namespace standin::tds
