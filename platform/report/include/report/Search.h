// Text search over laid-out pages: what is found is what is printed. A page's text is read as a person
// reads it (lines top to bottom, texts left to right), so a phrase found may run across several texts
// of a line or across lines; case, accents and the width of blanks do not count.
#pragma once

#include "report/Document.h"

#include <QRectF>
#include <QString>
#include <vector>

namespace report {

// The text compared: accents dropped, case folded, every run of blanks one space, no blank at either end.
QString foldForSearch(QStringView text);

// The searchable text of one page, folded. With `withMap`, each character of it also knows the text item
// and the character of that item it comes from (none for the blanks that join items).
class TppPageText {
public:
    explicit TppPageText(const TppPage& page, bool withMap = false);

    const QString& text() const { return text_; }
    // Item index and character offset of each character of text(); -1 for a joining blank.
    const std::vector<int>& items() const { return items_; }
    const std::vector<int>& offsets() const { return offsets_; }

private:
    QString text_;
    std::vector<int> items_, offsets_;
};

struct TppSearchHit {
    int page = 0; // index into TppDocument::pages
    int start = 0; // in the page's folded text
    int length = 0;
};

// Every occurrence of a text in a document's pages, in page order. A document that is still growing is
// searched again from where the last search stopped.
class TppTextSearch {
public:
    // Starts over with `text` (folded here); an empty text finds nothing.
    void start(const QString& text);
    // Searches the pages not searched yet. Returns whether any were.
    bool update(const TppDocument& doc);

    const QString& text() const { return folded_; }
    const std::vector<TppSearchHit>& hits() const { return hits_; }
    int pagesSearched() const { return pages_; }

private:
    QString folded_;
    std::vector<TppSearchHit> hits_;
    int pages_ = 0;
};

// Where the occurrences of a folded text fall on a page: one box (millimetres, page coordinates) per
// text item an occurrence touches, in occurrence order; `first` gets, per occurrence, the index of its
// first box.
std::vector<QRectF> searchBoxes(const TppDocument& doc, const TppPage& page, const QString& folded, std::vector<int>* first = nullptr);

} // namespace report
