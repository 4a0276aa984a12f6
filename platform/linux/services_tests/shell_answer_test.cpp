// The GNOME Shell extension's answer as the foreground reader reads it: a window where the
// answer names one, and no window (never a cut text or a crash) where it is out of shape.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/foreground/focus_gnome.hpp"

namespace orvane::platform {
namespace {

struct Answer {
    bool found = true;
    guint64 id = 7;
    guint32 pid = 4242;
    std::string wm_class = "foot";
    std::string app_id;
    std::string sandboxed;
    std::string type = "normal";
    bool fullscreen = false;
    guint32 client_type = 0;
    gint32 x = 1600, y = 0, width = 1280, height = 800;
};

std::optional<CompositorWindow> decode(const Answer& a) {
    GVariant* v = g_variant_ref_sink(g_variant_new("(btussssbuiiii)", a.found, a.id, a.pid, a.wm_class.c_str(), a.app_id.c_str(),
                                                   a.sandboxed.c_str(), a.type.c_str(), a.fullscreen, a.client_type, a.x, a.y,
                                                   a.width, a.height));
    auto out = decode_shell_window(v);
    g_variant_unref(v);
    return out;
}

TEST(ShellAnswer, NamesTheWindowItDescribes) {
    Answer native;
    native.fullscreen = true;
    auto w = decode(native);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->handle, 7u);
    EXPECT_EQ(w->pid, 4242u);
    EXPECT_EQ(w->window_class, "foot");
    EXPECT_EQ(w->app_id, "foot");  // no application id: the class stands for it
    EXPECT_EQ(w->type, "normal");
    EXPECT_TRUE(w->fullscreen);
    EXPECT_FALSE(w->xwayland);
    EXPECT_EQ(w->x, 1600);
    EXPECT_EQ(w->y, 0);
    EXPECT_EQ(w->width, 1280);
    EXPECT_EQ(w->height, 800);

    Answer x11;
    x11.wm_class = "Xmessage";
    x11.client_type = 1;
    x11.type = "dock";
    w = decode(x11);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->xwayland);
    EXPECT_EQ(w->type, "dock");
}

TEST(ShellAnswer, TheSandboxsIdThenGtksNameTheProgram) {
    Answer a;
    a.wm_class = "firefox";
    a.app_id = "org.mozilla.firefox";
    EXPECT_EQ(decode(a)->app_id, "org.mozilla.firefox");
    a.sandboxed = "org.mozilla.Firefox";
    EXPECT_EQ(decode(a)->app_id, "org.mozilla.Firefox");
    // Without a process, an id is enough to name the program.
    a.pid = 0;
    ASSERT_TRUE(decode(a));
    EXPECT_EQ(decode(a)->pid, 0u);
}

TEST(ShellAnswer, TheFrameIsKeptWithinTheDesktopsReach) {
    struct Case {
        gint32 x, y, width, height;
        int want_x, want_y, want_width, want_height;
    };
    const Case cases[] = {
        {-1280, -800, 1280, 800, -1280, -800, 1280, 800},  // a monitor left of and above the first
        {kShellMaxExtent, kShellMaxExtent, kShellMaxExtent, kShellMaxExtent, kShellMaxExtent, kShellMaxExtent,
         kShellMaxExtent, kShellMaxExtent},
        {40, 50, 0, 300, 0, 0, 0, 0},  // not laid out yet: the frame is unknown, the window kept
        {40, 50, 300, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Answer a;
        a.x = c.x, a.y = c.y, a.width = c.width, a.height = c.height;
        auto w = decode(a);
        ASSERT_TRUE(w) << c.x << "," << c.y << " " << c.width << "x" << c.height;
        EXPECT_EQ(w->x, c.want_x);
        EXPECT_EQ(w->y, c.want_y);
        EXPECT_EQ(w->width, c.want_width);
        EXPECT_EQ(w->height, c.want_height);
    }
}

TEST(ShellAnswer, AKindItDoesNotKnowIsANormalWindow) {
    for (const char* kind : {"normal", "dialog", "splashscreen", "", "DOCK"}) {
        Answer a;
        a.type = kind;
        EXPECT_EQ(decode(a)->type, "normal") << kind;
    }
}

TEST(ShellAnswer, TextsUpToTheBoundAreKeptWhole) {
    Answer a;
    // Two-byte letters up to the bound exactly: 512 of them are 1024 bytes.
    std::string letters;
    for (int i = 0; i < 512; ++i) letters += "ж";
    a.wm_class = letters;
    auto w = decode(a);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->window_class, letters);
}

TEST(ShellAnswer, AnAnswerOutOfShapeOrBoundsIsNoWindow) {
    struct Case {
        const char* why;
        Answer answer;
    };
    auto with = [](auto change) {
        Answer a;
        change(a);
        return a;
    };
    const std::string too_long(kShellMaxText + 1, 'a');
    const Case cases[] = {
        {"nothing in front", with([](Answer& a) { a.found = false; })},
        {"nothing names it", with([](Answer& a) {
                                 a.pid = 0;
                                 a.wm_class.clear();
                             })},
        {"class beyond the bound", with([&](Answer& a) { a.wm_class = too_long; })},
        {"app id beyond the bound", with([&](Answer& a) { a.app_id = too_long; })},
        {"sandbox id beyond the bound", with([&](Answer& a) { a.sandboxed = too_long; })},
        {"type beyond the bound", with([&](Answer& a) { a.type = too_long; })},
        {"a process number no process has", with([](Answer& a) { a.pid = 0x80000000u; })},
        {"a client type mutter does not have", with([](Answer& a) { a.client_type = 2; })},
        {"a negative width", with([](Answer& a) { a.width = -1; })},
        {"a negative height", with([](Answer& a) { a.height = -1; })},
        {"a width beyond the desktop's reach", with([](Answer& a) { a.width = kShellMaxExtent + 1; })},
        {"a height beyond the desktop's reach", with([](Answer& a) { a.height = G_MAXINT32; })},
        {"x beyond it", with([](Answer& a) { a.x = G_MAXINT32; })},
        {"x beyond it to the left", with([](Answer& a) { a.x = G_MININT32; })},
        {"y beyond it", with([](Answer& a) { a.y = kShellMaxExtent + 1; })},
        {"y beyond it above", with([](Answer& a) { a.y = -kShellMaxExtent - 1; })},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode(c.answer)) << c.why;
}

TEST(ShellAnswer, AnotherShapeIsNoWindow) {
    EXPECT_FALSE(decode_shell_window(nullptr));
    for (const char* text : {"(true, uint64 7, uint32 1, 'foot')", "('foot',)", "(true, uint64 7, uint32 1, 'a', 'b', 'c', 'd', false)",
                             "(true, uint64 7, 1, 'a', 'b', 'c', 'd', false, uint32 0)",
                             // the answer of an extension from before the frame was asked for
                             "(true, uint64 7, uint32 1, 'a', 'b', 'c', 'd', false, uint32 0)",
                             "(true, uint64 7, uint32 1, 'a', 'b', 'c', 'd', false, uint32 0, 1, 2, 3)",
                             "(true, uint64 7, uint32 1, 'a', 'b', 'c', 'd', false, uint32 0, 1, 2, 3, uint32 4)"}) {
        GVariant* v = g_variant_ref_sink(g_variant_parse(nullptr, text, nullptr, nullptr, nullptr));
        ASSERT_NE(v, nullptr) << text;
        EXPECT_FALSE(decode_shell_window(v)) << text;
        g_variant_unref(v);
    }
}

}  // namespace
}  // namespace orvane::platform
