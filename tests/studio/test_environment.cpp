// Text is drawn by the preset painter while a database opens; the font library
// is started once for the whole test program.
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

namespace {
class FontEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TTF_Init(); }
    void TearDown() override { TTF_Quit(); }
};
const ::testing::Environment* const font_env = ::testing::AddGlobalTestEnvironment(new FontEnvironment);
}  // namespace
