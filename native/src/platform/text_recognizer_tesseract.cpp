#include <leptonica/allheaders.h>
#include <malloc.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/one_openmp_thread.h"
#include "platform/text_recognizer.h"

namespace kestrium::platform {
namespace {

// Pictures without a resolution (what a page renders to) are taken as
// 300 dpi scans; Tesseract's own guess of 70 dpi reads them worse.
constexpr int kAssumedDpi = 300;
// Below this a page's orientation guess is noise (Tesseract's own margin).
constexpr float kMinOrientationConfidence = 7.0F;
// A page read upright with at least this mean word confidence is upright:
// text on its side or upside down reads as a few words of noise far below it.
constexpr int kUprightConfidence = 60;
// Lines and words read with less confidence than this are specks, smudges
// or the texture of the paper, not print.
constexpr float kMinLineConfidence = 40.0F;
constexpr float kMinWordConfidence = 20.0F;

struct PixFree {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

Engine start_engine(const char* model, tesseract::PageSegMode mode) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, model, tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
    engine->SetPageSegMode(mode);
    engine->SetVariable("debug_file", "/dev/null");
    return engine;
}

// How far to turn the page back to upright (in quarter turns clockwise),
// when Tesseract is sure it lies on its side or upside down; 0 otherwise.
int quarter_turns_to_upright(tesseract::TessBaseAPI& orientation, Pix* page) {
    orientation.SetImage(page);
    if (pixGetXRes(page) < 70) orientation.SetSourceResolution(kAssumedDpi);
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float script_confidence = 0;
    const bool found = orientation.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
    orientation.Clear();
    if (!found || confidence < kMinOrientationConfidence || degrees % 360 == 0) return 0;
    // degrees is how far the text is turned clockwise; turn it back.
    return (4 - (degrees / 90) % 4) % 4;
}

std::string trimmed(const char* text) {
    std::string out = text ? text : "";
    const auto first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    out.erase(0, first);
    out.erase(out.find_last_not_of(" \t\r\n") + 1);
    return out;
}

// Lines in Tesseract's reading order, a blank entry between paragraphs.
std::vector<std::string> read_lines(tesseract::TessBaseAPI& engine) {
    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it) return lines;
    std::string line;
    bool paragraph_break = false;
    do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        if (it->IsAtBeginningOf(tesseract::RIL_PARA)) paragraph_break = true;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) line.clear();
        const bool line_kept = it->Confidence(tesseract::RIL_TEXTLINE) >= kMinLineConfidence;
        if (line_kept && it->Confidence(tesseract::RIL_WORD) >= kMinWordConfidence) {
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            const std::string text = trimmed(word.get());
            if (!text.empty()) line += (line.empty() ? "" : " ") + text;
        }
        if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && !line.empty()) {
            if (paragraph_break && !lines.empty()) lines.emplace_back();
            paragraph_break = false;
            lines.push_back(std::move(line));
            line.clear();
        }
    } while (it->Next(tesseract::RIL_WORD));
    return lines;
}

// Colour tells the recogniser nothing about print: a page in colour becomes
// one byte a pixel at once (a quarter of its decoded size), and a
// transparent one is laid on white first, as it would be printed.
PixPtr grey(PixPtr pix) {
    if (!pix) return pix;
    if (pixGetDepth(pix.get()) == 32) {
        PixPtr opaque(pixRemoveAlpha(pix.get()));
        pix.reset();
        if (!opaque) return opaque;
        return PixPtr(pixConvertRGBToLuminance(opaque.get()));
    }
    if (pixGetColormap(pix.get())) return PixPtr(pixRemoveColormap(pix.get(), REMOVE_CMAP_TO_GRAYSCALE));
    return pix;
}

// The picture decoded by its own format's reader only: leptonica's
// pixReadMem would pick TIFF, GIF, WebP or PNM readers by the content of
// whatever it is handed. A JPEG that needed its decoder's warnings (cut
// off, damaged) is refused rather than read half grey. A JPEG's luminance
// alone is decoded: its colour is never held.
PixPtr decoded(const TextRecognizer::Picture& picture) {
    const auto* data = reinterpret_cast<const l_uint8*>(picture.bytes.data());
    PixPtr pix;
    if (picture.format == TextRecognizer::Picture::Format::jpeg) {
        l_int32 warnings = 0;
        pix.reset(pixReadMemJpeg(data, picture.bytes.size(), 0, picture.reduction, &warnings, L_JPEG_READ_LUMINANCE));
        if (warnings != 0) pix.reset();
    } else {
        pix.reset(pixReadMemPng(data, picture.bytes.size()));
    }
    // The header promised this size; a decoder that made another is not trusted.
    if (pix && (static_cast<std::uint32_t>(pixGetWidth(pix.get())) != picture.width ||
                static_cast<std::uint32_t>(pixGetHeight(pix.get())) != picture.height)) {
        pix.reset();
    }
    return grey(std::move(pix));
}

bool stop_asked(void* stop, int /*words*/) { return static_cast<const std::atomic<bool>*>(stop)->load(); }

struct PageText {
    bool read = false;
    std::vector<std::string> lines;
    int confidence = 0;
};

PageText read_page(tesseract::TessBaseAPI& engine, Pix* page, const std::atomic<bool>& stop) {
    PageText text;
    engine.SetImage(page);
    if (pixGetXRes(page) < 70) engine.SetSourceResolution(kAssumedDpi);
    // Asked between words: a page the user gave up on frees its engine (and
    // its core) within a word or so.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = stop_asked;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(&stop);
    if (!stop && engine.Recognize(&monitor) == 0 && !stop) {
        text.read = true;
        text.lines = read_lines(engine);
        text.confidence = engine.MeanTextConf();
    }
    engine.Clear();
    return text;
}

// Engines of one model kept between pages: loading a model takes longer
// than reading a small page. They go once the recogniser has been idle for
// a while, and with them what the pages left in the allocator.
class EnginePool {
public:
    EnginePool(const char* model, tesseract::PageSegMode mode) : model_(model), mode_(mode) {}

    Engine take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Engine engine = std::move(idle_.back());
                idle_.pop_back();
                return engine;
            }
        }
        return start_engine(model_, mode_);
    }
    void give_back(Engine engine) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(engine));
    }
    std::vector<Engine> take_all() {
        std::lock_guard lock(mutex_);
        return std::move(idle_);
    }
    std::size_t kept() const {
        std::lock_guard lock(mutex_);
        return idle_.size();
    }

private:
    const char* model_;
    tesseract::PageSegMode mode_;
    mutable std::mutex mutex_;
    std::vector<Engine> idle_;
};

class TesseractRecognizer final : public TextRecognizer {
public:
    explicit TesseractRecognizer(std::chrono::milliseconds keep_idle)
        : keep_idle_(keep_idle), releaser_([this] { release_when_idle(); }) {}

    ~TesseractRecognizer() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        releaser_.join();
    }
    TesseractRecognizer(const TesseractRecognizer&) = delete;
    TesseractRecognizer& operator=(const TesseractRecognizer&) = delete;

    Read recognize(const Picture& picture, const std::atomic<bool>& stop) override {
        const InUse in_use(*this);
        // Tesseract's LSTM asks OpenMP for four threads at every step
        // (num_threads(4)), which omp_set_num_threads does not override, and
        // pages are already read side by side, one per core: the extra
        // threads only fight over the same cores, mostly in the kernel.
        return with_one_openmp_thread([&] { return recognize_here(picture, stop); });
    }

    std::size_t engines_kept() const override { return text_.kept() + orientation_.kept(); }

private:
    Read recognize_here(const Picture& picture, const std::atomic<bool>& stop) {
        if (stop) return {Status::stopped, {}};
        PixPtr page = decoded(picture);
        if (!page) return {Status::unreadable_image, {}};
        if (stop) return {Status::stopped, {}};
        Engine text = text_.take();
        if (!text) return {Status::unavailable, {}};
        PageText first = read_page(*text, page.get(), stop);
        // Nearly every page comes upright, and one read upright says so by
        // its confidence; only a page that did not read well is asked which
        // way it lies (a fifth of a page's work), and read again if turned.
        if (first.read && first.confidence < kUprightConfidence && !stop) {
            Engine orientation = orientation_.take();
            if (!orientation) {
                text_.give_back(std::move(text));
                return {Status::unavailable, {}};
            }
            const int turns = quarter_turns_to_upright(*orientation, page.get());
            orientation_.give_back(std::move(orientation));
            if (turns != 0) {
                PixPtr turned(pixRotateOrth(page.get(), turns));
                page.reset();
                if (turned) first = read_page(*text, turned.get(), stop);
            }
        }
        text_.give_back(std::move(text));
        if (stop) return {Status::stopped, {}};
        return {Status::ok, std::move(first.lines)};
    }

    // Counts the readings in flight; the last to end starts the idle clock.
    class InUse {
    public:
        explicit InUse(TesseractRecognizer& owner) : owner_(owner) {
            std::lock_guard lock(owner_.mutex_);
            ++owner_.in_use_;
        }
        ~InUse() {
            {
                std::lock_guard lock(owner_.mutex_);
                --owner_.in_use_;
                ++owner_.readings_ended_;
            }
            owner_.changed_.notify_all();
        }
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;

    private:
        TesseractRecognizer& owner_;
    };

    // Once no page is being read, what the pages freed goes back to the
    // system (glibc keeps it in each reading thread's arena otherwise); once
    // none has been read for keep_idle_, the engines go too.
    void release_when_idle() {
        std::unique_lock lock(mutex_);
        std::uint64_t trimmed_after = 0;
        while (!closing_) {
            changed_.wait(lock, [&] { return closing_ || (in_use_ == 0 && readings_ended_ != trimmed_after); });
            if (closing_) break;
            trimmed_after = readings_ended_;
            lock.unlock();
            malloc_trim(0);
            lock.lock();
            const bool idle_long = changed_.wait_for(lock, keep_idle_, [&] {
                return closing_ || in_use_ != 0 || readings_ended_ != trimmed_after;
            }) == false;
            if (!idle_long || closing_) continue;
            lock.unlock();
            {
                auto text = text_.take_all();
                auto orientation = orientation_.take_all();
            }
            malloc_trim(0);
            lock.lock();
        }
    }

    EnginePool text_{"eng", tesseract::PSM_AUTO};
    EnginePool orientation_{"osd", tesseract::PSM_OSD_ONLY};
    const std::chrono::milliseconds keep_idle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t in_use_ = 0;
    std::uint64_t readings_ended_ = 0;
    bool closing_ = false;
    std::thread releaser_;
};

}  // namespace

std::unique_ptr<TextRecognizer> make_system_text_recognizer(std::chrono::milliseconds keep_idle) {
    // Leptonica's notes on what it is doing ("reading luminance channel
    // only") are not for the user's terminal; its errors still are.
    setMsgSeverity(L_SEVERITY_WARNING);
    // A page's buffers (8 MB of grey, Tesseract's copies and thresholds)
    // come from the arena of whichever worker read it. glibc's moving mmap
    // threshold soon takes such buffers into the arenas, where an arena's free
    // top is never trimmed: each worker that read a page kept tens of
    // megabytes for the life of the app. A fixed threshold keeps buffers of
    // a megabyte or more in mappings of their own, given back when freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    return std::make_unique<TesseractRecognizer>(keep_idle);
}

// The models are packages of their own on Debian, so reinstalling the app
// would not bring them back.
const char* missing_recognizer_text() {
    return "Text recognition isn't available on this computer: its English and page-orientation models are "
           "missing. Install the packages tesseract-ocr-eng and tesseract-ocr-osd, then try again.";
}

}  // namespace kestrium::platform
