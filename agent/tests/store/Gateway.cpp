// One object store gateway for every test of this program.
#include "objectstore/tests/gateway/CephGateway.h"

[[maybe_unused]] static auto* const gateway =
    ::testing::AddGlobalTestEnvironment(new objectstore::testing::CephGateway);
