#include "platform/linux/host_clock.hpp"

#include <cairo-ft.h>
#include <freetype/freetype.h>
#include <freetype/ftmm.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/pages.hpp"

namespace orvane::platform {

using Json = nlohmann::ordered_json;

std::string clock_text(std::string_view format, double secs) {
    const long long n = std::isfinite(secs) && secs > 0 ? static_cast<long long>(std::floor(std::min(secs, 1e15))) : 0;
    const auto pad2 = [](long long v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
    if (format == "stopwatch") {
        const std::string tail = pad2((n % 3600) / 60) + ":" + pad2(n % 60);
        return n >= 3600 ? std::to_string(n / 3600) + ":" + tail : tail;
    }
    return pad2(n / 60) + ":" + pad2(n % 60);
}

namespace {

// WebKit draws light text on a dark ground with more of each edge pixel than FreeType's plain
// coverage: measured against the page's own clock, its coverage is the plain one to this power.
// Pages hand over only light text.
constexpr double kLightTone = 0.535;

constexpr std::string_view kBadPlace = "invalid args `clock` for command `plugin:clock|place`: ";

// Tabular figures keep every digit's place: a time whose characters are of the same kinds at
// the same places lays out as the drawn one did.
bool same_shape(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] == ':') != (b[i] == ':')) return false;
    return true;
}

FT_Library freetype() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

std::optional<double> number(const Json& j, const char* key, double lo, double hi) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<std::string> string_at(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A variable font at the page's weight, every other axis at its default.
void set_weight(FT_Face face, double weight) {
    FT_MM_Var* axes = nullptr;
    if (!FT_HAS_MULTIPLE_MASTERS(face) || FT_Get_MM_Var(face, &axes) != 0) return;
    std::vector<FT_Fixed> coords(axes->num_axis);
    for (FT_UInt i = 0; i < axes->num_axis; ++i) {
        const FT_Var_Axis& a = axes->axis[i];
        coords[i] = a.tag == FT_MAKE_TAG('w', 'g', 'h', 't')
                        ? std::clamp(static_cast<FT_Fixed>(weight * 65536), a.minimum, a.maximum)
                        : a.def;
    }
    FT_Set_Var_Design_Coordinates(face, axes->num_axis, coords.data());
    FT_Done_MM_Var(freetype(), axes);
}

}  // namespace

// The page's font file, as FreeType reads it (a WOFF2 among them), at one size and weight: one
// face for the shaper and one for cairo, which sets its own face's size as it draws.
struct HostClock::Font {
    using Bytes = std::shared_ptr<const std::string>;
    std::string file;
    double size = 0;
    double weight = 0;
    hb_font_t* shaper = nullptr;
    cairo_font_face_t* cairo = nullptr;
    Bytes bytes;  // outlives the shaper's face; cairo's face keeps its own hold

    ~Font() {
        if (shaper != nullptr) hb_font_destroy(shaper);
        // cairo may keep its face in its caches past this: the FreeType face and its hold on
        // the bytes go with cairo's last reference.
        if (cairo != nullptr) cairo_font_face_destroy(cairo);
    }

    static FT_Face face_of(const Bytes& bytes, double weight) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(freetype(), reinterpret_cast<const FT_Byte*>(bytes->data()),
                               static_cast<FT_Long>(bytes->size()), 0, &face) != 0)
            return nullptr;
        set_weight(face, weight);
        return face;
    }

    static std::shared_ptr<Font> open(const PageSource& pages, const std::string& file, double size, double weight) {
        std::optional<PageAsset> asset = pages.load(file, "");
        if (freetype() == nullptr || !asset || asset->body.empty()) return nullptr;
        auto font = std::make_shared<Font>();
        font->file = file;
        font->size = size;
        font->weight = weight;
        font->bytes = std::make_shared<const std::string>(std::move(asset->body));

        FT_Face shaping = face_of(font->bytes, weight);
        if (shaping == nullptr) return nullptr;
        FT_Set_Char_Size(shaping, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
        font->shaper = hb_ft_font_create_referenced(shaping);
        FT_Done_Face(shaping);  // the shaper holds it now
        // Laid out unhinted, at fractions of a pixel, as the page lays its text out.
        hb_ft_font_set_load_flags(font->shaper, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
        hb_ft_font_changed(font->shaper);

        FT_Face drawing = face_of(font->bytes, weight);
        if (drawing == nullptr) return nullptr;
        struct Held {
            FT_Face face;
            Bytes bytes;
        };
        static const cairo_user_data_key_t key{};
        font->cairo = cairo_ft_font_face_create_for_ft_face(drawing, 0);
        auto* held = new Held{drawing, font->bytes};
        if (cairo_font_face_set_user_data(font->cairo, &key, held, [](void* p) {
                auto* h = static_cast<Held*>(p);
                FT_Done_Face(h->face);
                delete h;
            }) != CAIRO_STATUS_SUCCESS) {
            FT_Done_Face(drawing);
            delete held;
            return nullptr;  // ~Font lets the cairo face go
        }
        return font;
    }
};

// Drawn after the view's own drawing, in its cairo context: no widget of its own, so nothing
// stands between the pointer and the page.
HostClock::HostClock(GtkWidget* view) : view_(view) {
    g_signal_connect_after(view_, "draw", G_CALLBACK(on_draw), this);
    // The window's end takes the view with it, before or after this.
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

HostClock::~HostClock() {
    if (view_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

Reply HostClock::place(const Json& clock, const PageSource* pages, double zoom) {
    if (clock.is_null()) {
        if (on_) redraw();
        on_ = false;
        return Reply{true, "false"};
    }
    if (!clock.is_object()) return Reply{false, std::string(kBadPlace) + "expected an object or null"};
    const auto event = string_at(clock, "event");
    const auto field = string_at(clock, "field");
    const auto format = string_at(clock, "format");
    const auto shown = string_at(clock, "text");
    const auto file = string_at(clock, "font");
    const auto features = string_at(clock, "features").value_or("");
    const auto size = number(clock, "size", 1, 500);
    const auto weight = number(clock, "weight", 1, 1000);
    const auto x = number(clock, "x", -1e4, 1e4);
    const auto baseline = number(clock, "baseline", -1e4, 1e4);
    const auto box = clock.find("box");
    const auto color = clock.find("color");
    if (!event || event->empty() || !field || field->empty() || !format || !shown || !file || !size || !weight || !x ||
        !baseline)
        return Reply{false, std::string(kBadPlace) +
                                "needs `event`, `field`, `format`, `text` and `font` as texts and `size`, `weight`, "
                                "`x` and `baseline` as numbers"};
    if (*format != "mmss" && *format != "stopwatch") return Reply{false, std::string(kBadPlace) + "unknown `format`"};
    if (shown->size() > 32) return Reply{false, std::string(kBadPlace) + "`text` is no time"};
    if (!file->starts_with("/fonts/") || file->find("..") != std::string::npos)
        return Reply{false, std::string(kBadPlace) + "`font` must be a file below /fonts/"};
    const auto numbers = [](const Json& a, double out[4], double lo, double hi) {
        if (!a.is_array() || a.size() != 4) return false;
        for (int i = 0; i < 4; ++i) {
            if (!a[i].is_number()) return false;
            out[i] = a[i].get<double>();
            if (!std::isfinite(out[i]) || out[i] < lo || out[i] > hi) return false;
        }
        return true;
    };
    double b[4];
    double c[4];
    if (box == clock.end() || !numbers(*box, b, -1e4, 1e4) || b[2] < 0 || b[3] < 0)
        return Reply{false, std::string(kBadPlace) + "`box` must be [x, y, width, height]"};
    if (color == clock.end() || !numbers(*color, c, 0, 255) || c[3] > 1)
        return Reply{false, std::string(kBadPlace) + "`color` must be [red, green, blue, alpha]"};
    if (!std::all_of(features.begin(), features.end(),
                     [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ',' || ch == '='; }))
        return Reply{false, std::string(kBadPlace) + "`features` must be OpenType tags like \"tnum\""};

    const double scale = zoom > 0 && std::isfinite(zoom) ? zoom : 1;
    if (!font_ || font_->file != *file || font_->size != *size * scale || font_->weight != *weight) {
        font_ = pages == nullptr ? nullptr : Font::open(*pages, *file, *size * scale, *weight);
        if (!font_) {
            if (on_) redraw();
            on_ = false;
            return Reply{true, "false"};
        }
    }
    if (on_) redraw();  // where it was
    // A time the host took from a tick the page was not woken for is newer than the page's.
    const bool keep_own = on_ && skipped_ && *event == event_ && *field == field_ && *format == format_;
    event_ = *event;
    field_ = *field;
    format_ = *format;
    if (!keep_own || !same_shape(text_, *shown)) text_ = *shown;
    features_ = features;
    x_ = *x * scale;
    baseline_ = *baseline * scale;
    for (int i = 0; i < 4; ++i) box_[i] = b[i] * scale;
    for (int i = 0; i < 3; ++i) rgba_[i] = c[i] / 255;
    rgba_[3] = c[3];
    on_ = true;
    redraw();
    return Reply{true, "true"};
}

void HostClock::clear() {
    if (on_) redraw();
    on_ = false;
    skipped_.reset();
}

bool HostClock::takes(const Event& event) {
    if (event_.empty() || event.name != event_) return false;
    if (!on_) {
        skipped_.reset();
        return false;
    }
    const Json payload = Json::parse(event.payload, nullptr, false);
    auto it = payload.is_object() ? payload.find(field_) : payload.end();
    if (it == payload.end() || !it->is_number()) {
        skipped_.reset();
        return false;
    }
    std::string next = clock_text(format_, it->get<double>());
    const bool quiet = event.clock_only && same_shape(next, text_);
    if (next != text_) {
        text_ = std::move(next);
        redraw();
    }
    if (!quiet) {
        // The page is woken for this one and draws it (or places the clock anew).
        skipped_.reset();
        return false;
    }
    skipped_ = event;
    return true;
}

std::optional<Event> HostClock::take_skipped() {
    std::optional<Event> e = std::move(skipped_);
    skipped_.reset();
    return e;
}

void HostClock::redraw() {
    // The text's box, and a pixel round it for the antialiasing.
    const int x = static_cast<int>(std::floor(box_[0])) - 1;
    const int y = static_cast<int>(std::floor(box_[1])) - 1;
    const int w = static_cast<int>(std::ceil(box_[0] + box_[2])) + 1 - x;
    const int h = static_cast<int>(std::ceil(box_[1] + box_[3])) + 1 - y;
    if (view_ != nullptr && w > 0 && h > 0) gtk_widget_queue_draw_area(view_, x, y, w, h);
}

gboolean HostClock::on_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
    auto* self = static_cast<HostClock*>(data);
    if (!self->on_ || !self->font_ || self->text_.empty()) return FALSE;
    const Font& font = *self->font_;

    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, self->text_.data(), static_cast<int>(self->text_.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    std::vector<hb_feature_t> features;
    std::string_view rest = self->features_;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view one = rest.substr(0, comma);
        hb_feature_t f;
        if (!one.empty() && hb_feature_from_string(one.data(), static_cast<int>(one.size()), &f)) features.push_back(f);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    hb_shape(font.shaper, buffer, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<cairo_glyph_t> glyphs(count);
    double pen = self->x_;
    for (unsigned i = 0; i < count; ++i) {
        glyphs[i].index = info[i].codepoint;
        glyphs[i].x = pen + pos[i].x_offset / 64.0;
        glyphs[i].y = self->baseline_ - pos[i].y_offset / 64.0;
        pen += pos[i].x_advance / 64.0;
    }
    hb_buffer_destroy(buffer);

    // The glyphs' coverage first, in a mask of the box's device pixels, then WebKit's tone curve
    // for light text over it: drawn straight, the edges came out a shade thinner than the page's.
    const int scale = gtk_widget_get_scale_factor(view);
    const int left = static_cast<int>(std::floor(self->box_[0]));
    const int top = static_cast<int>(std::floor(self->box_[1]));
    const int width = static_cast<int>(std::ceil(self->box_[0] + self->box_[2])) - left;
    const int height = static_cast<int>(std::ceil(self->box_[1] + self->box_[3])) - top;
    if (width <= 0 || height <= 0) return FALSE;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width * scale, height * scale);
    cairo_surface_set_device_scale(mask, scale, scale);
    cairo_t* m = cairo_create(mask);
    cairo_translate(m, -left, -top);
    cairo_set_font_face(m, font.cairo);
    cairo_set_font_size(m, font.size);
    cairo_font_options_t* options = cairo_font_options_create();
    if (const cairo_font_options_t* screen = gdk_screen_get_font_options(gtk_widget_get_screen(view)))
        cairo_font_options_merge(options, screen);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // The positions are the shaper's, at fractions of a pixel: hinted advances would move them.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    const std::string weight = "wght=" + std::to_string(static_cast<int>(std::lround(font.weight)));
    cairo_font_options_set_variations(options, weight.c_str());
    cairo_set_font_options(m, options);
    cairo_font_options_destroy(options);
    cairo_show_glyphs(m, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_destroy(m);
    cairo_surface_flush(mask);
    static const auto tone = [] {
        std::array<unsigned char, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(std::lround(255 * std::pow(i / 255.0, kLightTone)));
        return t;
    }();
    unsigned char* bytes = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x) bytes[y * stride + x] = tone[bytes[y * stride + x]];
    cairo_surface_mark_dirty(mask);
    cairo_set_source_rgba(cr, self->rgba_[0], self->rgba_[1], self->rgba_[2], self->rgba_[3]);
    cairo_mask_surface(cr, mask, left, top);
    cairo_surface_destroy(mask);
    return FALSE;
}

}  // namespace orvane::platform
