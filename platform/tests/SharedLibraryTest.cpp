/*
 * Checks that SharedLibrary loads a library by name, that Find returns an export's address or null
 * for an unknown name, and that a failed load throws SharedLibraryError naming the file.
 */
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SharedLibrary, FindsAnExportOfALoadedLibraryAndNullForAnUnknownOne) {
  SharedLibrary library("libm.so.6");
  auto* cosine = reinterpret_cast<double (*)(double)>(library.Find("cos"));
  ASSERT_NE(cosine, nullptr);
  // cos(0) being 1 shows that Find returned the right symbol.
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library.Find("no_such_export_here"), nullptr);
}

TEST(SharedLibrary, AMissingLibraryThrowsNamingTheFile) {
  try {
    SharedLibrary library("/nonexistent/libnothing.so");
    FAIL() << "a missing library loaded";
  } catch (const SharedLibraryError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/libnothing.so"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace platform
