/*
 * Builds a synthetic contract as a .docx package and picks edits to try on it. One loop grows the
 * document body and the comments side by side, deriving ids from the paragraph number, and the
 * finished strings are then packed with their relationship and content type parts. The edit maker
 * reads the package back through the docx reader, so its paragraph ids and texts are the reader's
 * own. One random engine feeds all the text, so an added or dropped draw changes everything after
 * it.
 */
#include "contract_generator.h"

#include <random>
#include <vector>

#include "docx/package_parts.h"
#include "docx/reader.h"
#include "docx/zip_package.h"

namespace kestrium::bench {

Contract generate_contract(std::size_t paragraphs, unsigned seed) {
    std::mt19937 random(seed);
    static const std::vector<std::string> words = {
        "the",      "Supplier",     "shall",    "Customer",    "Agreement", "any",        "reasonable",   "notice",
        "within",   "days",         "of",       "termination", "liability", "indemnify",  "confidential", "information",
        "party",    "services",     "fees",     "payment",     "invoice",   "breach",     "remedy",       "governing",
        "law",      "jurisdiction", "warranty", "including",   "without",   "limitation", "obligations",  "hereunder",
        "pursuant", "to",           "clause",   "schedule",    "data"};
    // Gives count words, with a number slipped in after about one word in twenty. Words and digits
    // hold no XML special characters, which is why the text can go into markup unescaped.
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
    // xml:space="preserve" matters here: callers put the space between two runs at the edge of a
    // run's text.
    const auto run = [&](const std::string& text) {
        return R"(<w:r w:rsidRPr="00B7C8D9">)" + run_properties + "<w:t xml:space=\"preserve\">" + text +
               "</w:t></w:r>";
    };
    std::string body;
    std::string comments;
    for (std::size_t p = 1; p <= paragraphs; ++p) {
        body += R"(<w:p w:rsidR="00A1B2C3" w:rsidRDefault="00D4E5F6"><w:pPr><w:pStyle w:val="BodyText"/>)"
                R"(<w:numPr><w:ilvl w:val="1"/><w:numId w:val="3"/></w:numPr><w:spacing w:before="60" w:after="120"/>)"
                R"(<w:jc w:val="both"/></w:pPr>)";
        // Paragraph 7 gets the bookmark _Ref100007. The end tag further down must repeat the same
        // id to close it.
        body += R"(<w:bookmarkStart w:id=")" + std::to_string(p) + R"(" w:name="_Ref)" + std::to_string(100000 + p) +
                R"("/>)";
        // The range start, range end, reference and the comment itself all carry the paragraph
        // number as id, which is what ties them together.
        if (p % 10 == 0) body += "<w:commentRangeStart w:id=\"" + std::to_string(p) + "\"/>";
        body += run(std::to_string(p) + ". " + sentence(7) + " ") + run(sentence(6) + " ");
        if (p % 5 == 0) {
            // The leading digit is joined as text and keeps deletions and insertions apart:
            // paragraph 5 gets 95 and 85. Every tenth paragraph is also a fifth one, so it has
            // tracked changes as well as a comment.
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
    // Taken before the string is moved into the package below.
    contract.document_bytes = document.size();
    contract.package = *docx::write_package({
        {docx::kContentTypesPart, docx::content_types_part(true)},
        {"_rels/.rels", docx::relationships_part(docx::office_document_relationship("rId1"))},
        {docx::kDocumentPart, std::move(document)},
        {docx::kDocumentRelationshipsPart, docx::relationships_part(docx::comments_relationship("rId1"))},
        {docx::kCommentsPart, "<w:comments " + ns + ">" + comments + "</w:comments>"},
    });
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
