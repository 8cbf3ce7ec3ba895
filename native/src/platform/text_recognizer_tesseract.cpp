#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_recognizer.h"

namespace kestrium::platform {
namespace {

// Pictures without a resolution (what a page renders to) are taken as
// 300 dpi scans; Tesseract's own guess of 70 dpi reads them worse.
constexpr int kAssumedDpi = 300;
// Below this a page's orientation guess is noise (Tesseract's own margin).
constexpr float kMinOrientationConfidence = 7.0F;
// Lines and words read with less confidence than this are specks, smudges
// or the texture of the paper, not print.
constexpr float kMinLineConfidence = 40.0F;
constexpr float kMinWordConfidence = 20.0F;

struct PixFree {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct Engines {
    std::unique_ptr<tesseract::TessBaseAPI> text;
    std::unique_ptr<tesseract::TessBaseAPI> orientation;
};

std::unique_ptr<tesseract::TessBaseAPI> start_engine(const char* model, tesseract::PageSegMode mode) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, model, tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
    engine->SetPageSegMode(mode);
    engine->SetVariable("debug_file", "/dev/null");
    return engine;
}

// The page turned upright, when Tesseract is sure it lies on its side or
// upside down; otherwise the page as it is.
PixPtr upright(tesseract::TessBaseAPI& orientation, Pix* page) {
    orientation.SetImage(page);
    if (pixGetXRes(page) < 70) orientation.SetSourceResolution(kAssumedDpi);
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float script_confidence = 0;
    const bool found = orientation.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
    orientation.Clear();
    if (!found || confidence < kMinOrientationConfidence || degrees % 360 == 0) return PixPtr(pixClone(page));
    // degrees is how far the text is turned clockwise; turn it back.
    const int quarter_turns = (4 - (degrees / 90) % 4) % 4;
    return PixPtr(pixRotateOrth(page, quarter_turns));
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

// The picture decoded by its own format's reader only: leptonica's
// pixReadMem would pick TIFF, GIF, WebP or PNM readers by the content of
// whatever it is handed. A JPEG that needed its decoder's warnings (cut
// off, damaged) is refused rather than read half grey.
PixPtr decoded(const TextRecognizer::Picture& picture) {
    const auto* data = reinterpret_cast<const l_uint8*>(picture.bytes.data());
    PixPtr pix;
    if (picture.format == TextRecognizer::Picture::Format::jpeg) {
        l_int32 warnings = 0;
        pix.reset(pixReadMemJpeg(data, picture.bytes.size(), 0, picture.reduction, &warnings, 0));
        if (warnings != 0) pix.reset();
    } else {
        pix.reset(pixReadMemPng(data, picture.bytes.size()));
    }
    // The header promised this size; a decoder that made another is not trusted.
    if (pix && (static_cast<std::uint32_t>(pixGetWidth(pix.get())) != picture.width ||
                static_cast<std::uint32_t>(pixGetHeight(pix.get())) != picture.height)) {
        pix.reset();
    }
    return pix;
}

bool stop_asked(void* stop, int /*words*/) { return static_cast<const std::atomic<bool>*>(stop)->load(); }

class TesseractRecognizer final : public TextRecognizer {
public:
    Read recognize(const Picture& picture, const std::atomic<bool>& stop) override {
        if (stop) return {Status::stopped, {}};
        PixPtr page = decoded(picture);
        if (!page) return {Status::unreadable_image, {}};
        if (stop) return {Status::stopped, {}};
        auto engines = take_engines();
        if (!engines) return {Status::unavailable, {}};
        // Pages are read side by side, one per core; Tesseract's own threads
        // inside each page would only make them queue for the same cores.
        omp_set_num_threads(1);
        PixPtr straight = upright(*engines->orientation, page.get());
        page.reset();
        Read read{Status::ok, {}};
        engines->text->SetImage(straight.get());
        if (pixGetXRes(straight.get()) < 70) engines->text->SetSourceResolution(kAssumedDpi);
        // Asked between words: a page the user gave up on frees its engines
        // (and its core) within a word or so.
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = stop_asked;
        monitor.cancel_this = const_cast<std::atomic<bool>*>(&stop);
        if (!stop && engines->text->Recognize(&monitor) == 0 && !stop) read.lines = read_lines(*engines->text);
        if (stop) read = {Status::stopped, {}};
        engines->text->Clear();
        give_back(std::move(*engines));
        return read;
    }

private:
    // An idle pair of engines, or a new one: loading the models takes longer
    // than reading a small page, so engines are kept for the next page.
    std::optional<Engines> take_engines() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Engines engines = std::move(idle_.back());
                idle_.pop_back();
                return engines;
            }
        }
        Engines engines{start_engine("eng", tesseract::PSM_AUTO), start_engine("osd", tesseract::PSM_OSD_ONLY)};
        if (!engines.text || !engines.orientation) return std::nullopt;
        return engines;
    }

    void give_back(Engines engines) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(engines));
    }

    std::mutex mutex_;
    std::vector<Engines> idle_;
};

}  // namespace

std::unique_ptr<TextRecognizer> make_system_text_recognizer() { return std::make_unique<TesseractRecognizer>(); }

// The models are packages of their own on Debian, so reinstalling the app
// would not bring them back.
const char* missing_recognizer_text() {
    return "Text recognition isn't available on this computer: its English and page-orientation models are "
           "missing. Install the packages tesseract-ocr-eng and tesseract-ocr-osd, then try again.";
}

}  // namespace kestrium::platform
