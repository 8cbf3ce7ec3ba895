#include "contract_generator.h"

#include <random>
#include <vector>

#include "docx/package_parts.h"
#include "docx/reader.h"
#include "docx/zip_package.h"

namespace kestrium::bench {

namespace {

const char* const kFormats[] = {"decimal", "decimal",     "lowerLetter", "lowerRoman", "upperLetter",
                                "decimal", "lowerLetter", "lowerRoman",  "decimal"};
const char* const kTexts[] = {"%1.", "%1.%2", "(%3)", "(%4)", "(%5)", "%1.%2.%3.%4.%5.%6", "%7.", "%8.", "%9."};

std::string numbering_part(const std::string& ns) {
    std::string levels;
    for (int i = 0; i < 9; ++i) {
        levels += "<w:lvl w:ilvl=\"" + std::to_string(i) +
                  "\" w:tplc=\"0409000F\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + kFormats[i] + "\"/>" +
                  (i == 0 ? "<w:pStyle w:val=\"Heading1\"/>" : "") + "<w:lvlText w:val=\"" + kTexts[i] +
                  "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + std::to_string(720 * (i + 1)) +
                  "\" w:hanging=\"720\"/></w:pPr><w:rPr><w:rFonts w:hint=\"default\"/></w:rPr></w:lvl>";
    }
    std::string part = "<w:numbering " + ns + ">";
    // Word keeps the lists of every template a document went through.
    for (int list = 0; list < 12; ++list) {
        part += "<w:abstractNum w:abstractNumId=\"" + std::to_string(list) +
                "\"><w:nsid w:val=\"1A2B3C4D\"/><w:multiLevelType w:val=\"multilevel\"/><w:tmpl w:val=\"0409001D\"/>" +
                levels + "</w:abstractNum>";
    }
    for (int num = 1; num <= 12; ++num) {
        part += "<w:num w:numId=\"" + std::to_string(num) + "\"><w:abstractNumId w:val=\"" + std::to_string(num - 1) +
                "\"/></w:num>";
    }
    return part + "</w:numbering>";
}

// Word's style sheet: latent styles and some two hundred definitions, about
// the size of the one Word writes for a contract template.
std::string styles_part(const std::string& ns) {
    std::string part =
        "<w:styles " + ns +
        "><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:latentStyles w:defLockedState=\"0\" w:count=\"376\">";
    for (int i = 0; i < 376; ++i) {
        part += "<w:lsdException w:name=\"Style " + std::to_string(i) + "\" w:uiPriority=\"99\" w:semiHidden=\"1\"/>";
    }
    part +=
        "</w:latentStyles><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
        "w:val=\"Normal\"/><w:qFormat/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn "
        "w:val=\"Normal\"/><w:next w:val=\"BodyText\"/><w:pPr><w:keepNext/><w:numPr><w:numId "
        "w:val=\"3\"/></w:numPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"BodyText\"><w:name w:val=\"Body Text\"/><w:basedOn "
        "w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:style>";
    for (int i = 0; i < 200; ++i) {
        part += "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Custom" + std::to_string(i) +
                "\"><w:name w:val=\"Custom " + std::to_string(i) +
                "\"/><w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:pPr><w:spacing w:before=\"60\" "
                "w:after=\"60\"/><w:ind w:left=\"720\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Arial\" "
                "w:hAnsi=\"Arial\"/><w:sz w:val=\"20\"/></w:rPr></w:style>";
    }
    return part + "</w:styles>";
}

}  // namespace

Contract generate_contract(std::size_t paragraphs, unsigned seed, bool numbered) {
    std::mt19937 random(seed);
    static const std::vector<std::string> words = {
        "the",      "Supplier",     "shall",    "Customer",    "Agreement", "any",        "reasonable",   "notice",
        "within",   "days",         "of",       "termination", "liability", "indemnify",  "confidential", "information",
        "party",    "services",     "fees",     "payment",     "invoice",   "breach",     "remedy",       "governing",
        "law",      "jurisdiction", "warranty", "including",   "without",   "limitation", "obligations",  "hereunder",
        "pursuant", "to",           "clause",   "schedule",    "data"};
    auto sentence = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i) text += ' ';
            text += words[random() % words.size()];
            if (random() % 20 == 0) text += " " + std::to_string(random() % 100000);
        }
        return text;
    };
    // Word's own markup: revision-save ids on paragraphs and runs, numbered
    // clauses, full run properties on every run, words split over runs where
    // an editor touched them, bookmarks for cross-references.
    const std::string run_properties =
        R"(<w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman"/>)"
        R"(<w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr>)";
    const auto run = [&](const std::string& text) {
        return R"(<w:r w:rsidRPr="00B7C8D9">)" + run_properties + "<w:t xml:space=\"preserve\">" + text +
               "</w:t></w:r>";
    };
    std::string body;
    std::string comments;
    for (std::size_t p = 1; p <= paragraphs; ++p) {
        if (numbered && p % 10 == 1) {
            body += R"(<w:p w:rsidR="00A1B2C3" w:rsidRDefault="00D4E5F6"><w:pPr><w:pStyle w:val="Heading1"/>)"
                    R"(<w:spacing w:before="240" w:after="120"/></w:pPr>)";
        } else {
            body += R"(<w:p w:rsidR="00A1B2C3" w:rsidRDefault="00D4E5F6"><w:pPr><w:pStyle w:val="BodyText"/>)"
                    R"(<w:numPr><w:ilvl w:val="1"/><w:numId w:val="3"/></w:numPr><w:spacing w:before="60" )"
                    R"(w:after="120"/><w:jc w:val="both"/></w:pPr>)";
        }
        body += R"(<w:bookmarkStart w:id=")" + std::to_string(p) + R"(" w:name="_Ref)" + std::to_string(100000 + p) +
                R"("/>)";
        if (p % 10 == 0) body += "<w:commentRangeStart w:id=\"" + std::to_string(p) + "\"/>";
        body += run(std::to_string(p) + ". " + sentence(7) + " ") + run(sentence(6) + " ");
        if (p % 5 == 0) {
            body += R"(<w:del w:id="9)" + std::to_string(p) +
                    R"(" w:author="Opposing Counsel" w:date="2024-01-01T00:00:00Z"><w:r>)" + run_properties +
                    "<w:delText>" + sentence(6) + "</w:delText></w:r></w:del>";
            body += R"(<w:ins w:id="8)" + std::to_string(p) +
                    R"(" w:author="Opposing Counsel" w:date="2024-01-01T00:00:00Z"><w:r>)" + run_properties + "<w:t>" +
                    sentence(7) + "</w:t></w:r></w:ins>";
        }
        body += run(" " + sentence(6));
        body += R"(<w:bookmarkEnd w:id=")" + std::to_string(p) + R"("/>)";
        if (p % 10 == 0) {
            body += "<w:commentRangeEnd w:id=\"" + std::to_string(p) + "\"/><w:r>" + run_properties +
                    "<w:commentReference w:id=\"" + std::to_string(p) + "\"/></w:r>";
        }
        body += "</w:p>";
        if (p % 10 == 0) {
            comments += "<w:comment w:id=\"" + std::to_string(p) +
                        "\" w:author=\"Reviewer\" w:date=\"2024-01-02T00:00:00Z\"><w:p><w:r><w:t>" + sentence(12) +
                        "</w:t></w:r></w:p></w:comment>";
        }
    }
    const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document " + ns +
                           "><w:body>" + body + "</w:body></w:document>";
    Contract contract;
    contract.document_bytes = document.size();
    std::vector<docx::ZipEntry> entries = {
        {docx::kContentTypesPart, docx::content_types_part(true)},
        {"_rels/.rels", docx::relationships_part(docx::office_document_relationship("rId1"))},
        {docx::kDocumentPart, std::move(document)},
        {docx::kDocumentRelationshipsPart, docx::relationships_part(docx::comments_relationship("rId1"))},
        {docx::kCommentsPart, "<w:comments " + ns + ">" + comments + "</w:comments>"},
    };
    if (numbered) {
        entries.push_back({"word/numbering.xml", numbering_part(ns)});
        entries.push_back({"word/styles.xml", styles_part(ns)});
    }
    contract.package = *docx::write_package(entries);
    return contract;
}

std::vector<docx::EditIn> one_word_edits(const Contract& contract, std::size_t count) {
    const json parsed = *docx::read_docx(contract.package);
    const auto& paragraphs = parsed["paragraphs"];
    std::vector<docx::EditIn> edits;
    for (std::size_t i = 1; i <= count; ++i) {
        // With 1,000 paragraphs and three edits this picks indices 250, 500 and 750. If count
        // reaches the number of paragraphs, some indices repeat.
        const json& paragraph = paragraphs[i * paragraphs.size() / (count + 1)];
        std::string text = paragraph["text"];
        // The clause number counts as the first word. In "251. the Supplier shall" the spaces are
        // at 4 and 8, so the eight characters from 9, "Supplier", are replaced. The text needs at
        // least three words and a space after the third, which generated clauses have. "Kestrium"
        // is not in the word list, so each edit is a real change.
        const std::size_t first = text.find(' ');
        const std::size_t second = text.find(' ', first + 1);
        text.replace(second + 1, text.find(' ', second + 1) - second - 1, "Kestrium");
        edits.push_back({paragraph["id"], text, std::nullopt});
    }
    return edits;
}

}  // namespace kestrium::bench
