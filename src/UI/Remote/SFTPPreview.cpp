/*
 * Shows the SFTP model's preview of the selected entry in a fixed-width pane: a placeholder, a
 * note, a loading row, an image, PDF pages or text. PreviewPane keeps its own copy of the preview
 * in shown_, replaces it whenever the model's preview changes, and render shows only the widgets
 * for that content kind. Text backed by a working copy can be edited in CodeText. The draft
 * survives new reads of the same entry and is passed with the copy to SFTPModel::upload from the
 * Review button. Images are decoded off the window's thread, and PDF pages are rendered per page
 * at the current width and cached.
 */
#include "UI/Remote/SFTPPreview.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QVBoxLayout>
#include <map>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "UI/Kit/Controls.h"
#include "UI/Remote/SFTPView.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// QTextDocument marks each block break in its raw text with this character.
constexpr QChar kParagraphSeparator(0x2029);

// The largest side an image preview is decoded at: the pane is 320 points wide.
constexpr int kDecodedSide = 1280;

// The secondary text colour at 70% opacity, for the faintest captions.
QColor tertiaryText() {
  QColor color = Theme::secondaryText();
  color.setAlphaF(0.7);
  return color;
}

// A line of text centred across the width, between flexible space above and below.
QWidget* centredLines(QWidget* parent, std::initializer_list<QLabel*> lines) {
  // No margins, and stretches above and below the labels, so the labels sit in the middle of the
  // box's height.
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addStretch(1);
  for (QLabel* line : lines) {
    // The labels are given to the box, which from then on owns them.
    line->setParent(box);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
  }
  column->addStretch(1);
  return box;
}

QPushButton* smallButton(QPushButton* button) {
  // Only the point size changes, to the caption style's size; family and weight stay the button's
  // own.
  QFont font = button->font();
  font.setPointSizeF(Theme::font(TextStyle::caption).pointSizeF());
  button->setFont(font);
  return button;
}

// The decoded picture together with its original pixel size, which differs from the image's size
// when it was scaled down.
struct DecodedImage {
  QImage image;
  QSize pixels;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// CodeText

CodeText::CodeText(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("codeText"));
  setAccessibleName(QStringLiteral("File content"));
  setFont(Theme::font(TextStyle::monospaced));
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setUndoRedoEnabled(true);
  // Tab types a tab into the text instead of moving focus.
  setTabChangesFocus(false);
  document()->setDocumentMargin(5);
  // The editor starts read-only; the pane decides through setEditable when it may be edited.
  setReadOnly(true);
  // Gives the editor its idle border from the start.
  setHighlighted(false);
  // Every change emits edited with the line endings restored; setBoundText blocks this while it
  // loads text.
  connect(this, &QPlainTextEdit::textChanged, this, [this] { emit edited(text()); });
}

// True only when text() would return the text unchanged: no paragraph separators, and either no
// carriage returns at all or every line break is \r\n. E.g. "a\r\nb\n" fails at the bare \n, and
// "a\rb" fails at the lone \r.
bool CodeText::keepsExactly(const QString& text) {
  if (text.contains(kParagraphSeparator)) return false;
  const bool crlf = text.contains(QStringLiteral("\r\n"));
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (text[at] == QLatin1Char('\r')) {
      // A \r is allowed only as the first half of \r\n in a text that uses \r\n.
      if (!crlf || at + 1 == text.size() || text[at + 1] != QLatin1Char('\n')) return false;
    } else if (text[at] == QLatin1Char('\n') && crlf) {
      // In a \r\n text, a \n that doesn't follow \r is a mixed ending.
      if (at == 0 || text[at - 1] != QLatin1Char('\r')) return false;
    }
  }
  return true;
}

void CodeText::setBoundText(const QString& text) {
  // A single \r\n anywhere makes \r\n the ending that text() writes back; the ending is updated
  // even when the text itself is unchanged.
  ending_ = text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  // Equal text skips setPlainText, which keeps the cursor, the scroll position and the undo
  // history.
  if (this->text() == text) return;
  // Loading must not report an edit, or the pane would take the loaded text as a new draft.
  const QSignalBlocker quiet(this);
  setPlainText(text);
}

QString CodeText::text() const {
  // The raw text keeps no-break spaces and line separators as they are; the editor holds each
  // line break as a paragraph separator.
  QString raw = document()->toRawText();
  // E.g. "a\r\nb" is loaded as two blocks, read back as "a", separator, "b", and turned into
  // "a\r\nb" again.
  raw.replace(kParagraphSeparator, ending_);
  return raw;
}

void CodeText::setEditable(bool editable) { setReadOnly(!editable); }

void CodeText::setHighlighted(bool highlighted) {
  QColor border = Theme::secondaryText();
  border.setAlphaF(0.3);
  // The highlight colour while editing; otherwise a faint secondary border.
  if (highlighted) border = palette().color(QPalette::Highlight);
  // HexArgb keeps the border's alpha in the stylesheet colour.
  setStyleSheet(QStringLiteral("QPlainTextEdit#codeText { border: 1px solid %1; border-radius: "
                               "6px; }")
                    .arg(border.name(QColor::HexArgb)));
}

// ---------------------------------------------------------------------------------------------
// ImageView

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("previewImage"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImageView::setImage(const QImage& image) {
  image_ = image;
  update();
}

QSize ImageView::sizeHint() const { return {200, 200}; }

void ImageView::paintEvent(QPaintEvent*) {
  // Without an image nothing is drawn, leaving the widget empty.
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Fits while keeping the aspect ratio: a 400×200 image in a 300×300 widget is drawn 300×150 at
  // (0, 75).
  const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                     fitted);
  painter.drawImage(target, image_);
}

// ---------------------------------------------------------------------------------------------
// PdfPages

namespace {
// Space around the pages, and between two pages.
constexpr int kPageMargin = 6;
constexpr int kPageGap = 8;
}  // namespace

// The scroll area's content widget: it lays the pages out at its width and draws only the ones in
// view.
class PdfPages::Column final : public QWidget {
 public:
  Column(QPdfDocument* document, QWidget* parent) : QWidget(parent), document_(document) {}

  // Each page's place at this width, top to bottom.
  [[nodiscard]] std::vector<QRect> pageRects(int width) const {
    std::vector<QRect> rects;
    // At least 1 px wide, however narrow the widget.
    const int pageWidth = std::max(1, width - 2 * kPageMargin);
    int y = kPageMargin;
    for (int page = 0; page < document_->pageCount(); ++page) {
      const QSizeF points = document_->pagePointSize(page);
      // Each page keeps its shape: an A4 page of 595×842 points at width 308 is 435 px tall; a
      // page without width is drawn square.
      const int height = points.width() > 0
                             ? static_cast<int>(pageWidth * points.height() / points.width())
                             : pageWidth;
      rects.emplace_back(kPageMargin, y, pageWidth, std::max(1, height));
      // The next page starts below this one plus the gap.
      y += rects.back().height() + kPageGap;
    }
    return rects;
  }

  // Drops every cached image, so the next paint renders the pages again.
  void forget() { pages_.clear(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const auto rects = pageRects(width());
    for (int page = 0; page < static_cast<int>(rects.size()); ++page) {
      const QRect& place = rects[static_cast<std::size_t>(page)];
      // Pages outside the area being painted are neither rendered nor drawn.
      if (!place.intersects(event->rect())) continue;
      // Pages come back transparent: white paper first.
      painter.fillRect(place, Qt::white);
      // Rendered at device pixels: a 308×435 place at ratio 2 becomes 616×870.
      const QSize pixels = (QSizeF(place.size()) * ratio).toSize();
      auto cached = pages_.find(page);
      // A page is rendered again when it has no cached image or when the width or the pixel ratio
      // changed its size.
      if (cached == pages_.end() || cached->second.size() != pixels) {
        QImage image = document_->render(page, pixels);
        // With the ratio set, drawImage draws at the logical size of the place.
        image.setDevicePixelRatio(ratio);
        cached = pages_.insert_or_assign(page, std::move(image)).first;
      }
      painter.drawImage(place.topLeft(), cached->second);
    }
  }

 private:
  QPdfDocument* document_;
  // Pages never painted have no entry.
  std::map<int, QImage> pages_;  // drawn pages at the current width
};

PdfPages::PdfPages(QWidget* parent)
    : QScrollArea(parent), document_(new QPdfDocument(this)), column_(new Column(document_, this)) {
  setObjectName(QStringLiteral("previewPDF"));
  setAccessibleName(QStringLiteral("PDF preview"));
  setFrameShape(QFrame::NoFrame);
  // The column is given the viewport's width, so the pages only ever scroll up and down.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The column's size is set by layoutPages, not by the scroll area.
  setWidgetResizable(false);
  setWidget(column_);
  setStyleSheet(QStringLiteral("PdfPages { background: transparent; }"));
}

void PdfPages::load(const QString& path) {
  // Old pages are dropped before the new file replaces them.
  column_->forget();
  // A failed load closes the document, leaving no pages and an empty column.
  if (document_->load(path) != QPdfDocument::Error::None) document_->close();
  // The column's height follows the new page count and sizes.
  layoutPages();
  column_->update();
}

void PdfPages::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // A new width changes every page's height, so the column is laid out again.
  layoutPages();
}

void PdfPages::layoutPages() {
  const int width = viewport()->width();
  const auto rects = column_->pageRects(width);
  // bottom() is the last pixel row of the last page, and the margin goes below it; with no pages
  // the height is kept at 1.
  const int height = rects.empty() ? 0 : rects.back().bottom() + kPageMargin;
  column_->setFixedSize(width, std::max(height, 1));
}

// ---------------------------------------------------------------------------------------------
// PreviewPane

PreviewPane::PreviewPane(AppModel& model, SFTPModel& sftp, QWidget* parent)
    : QFrame(parent), model_(model), sftp_(sftp) {
  setObjectName(QStringLiteral("previewPane"));
  setFixedWidth(kWidth);
  setMinimumHeight(kMinimumHeight);
  setMaximumHeight(kHeight);
  // A fixed width, with a height between the pane's minimum and maximum.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(10, 10, 10, 10);
  column_->setSpacing(8);

  selectLine_ = makeText(QString(), TextStyle::body, true);
  selectLine_->setObjectName(QStringLiteral("previewSelectLine"));
  auto* limit =
      makeText(QStringLiteral("Text, images and PDFs up to 200 KB"), TextStyle::caption, false);
  Theme::setForeground(limit, tertiaryText());
  // The placeholder: the selection line above the caption that states the preview limit.
  placeholder_ = centredLines(this, {selectLine_, limit});
  // Each content widget gets stretch 1; render shows at most one kind of content at a time.
  column_->addWidget(placeholder_, 1);

  header_ = new QWidget(this);
  auto* header = new QVBoxLayout(header_);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(2);
  name_ = new ElidedLabel(QString(), header_);
  name_->setObjectName(QStringLiteral("previewName"));
  Theme::style(name_, TextStyle::headline);
  header->addWidget(name_);
  facts_ = new QLabel(header_);
  facts_->setObjectName(QStringLiteral("previewFacts"));
  // Plain text, so names and permissions are never read as markup.
  facts_->setTextFormat(Qt::PlainText);
  Theme::style(facts_, TextStyle::caption, true);
  header->addWidget(facts_);
  column_->addWidget(header_);

  noteText_ = makeText(QString(), TextStyle::callout, true);
  noteText_->setObjectName(QStringLiteral("previewNote"));
  note_ = centredLines(this, {noteText_});
  column_->addWidget(note_, 1);

  loading_ = new QWidget(this);
  auto* loadingColumn = new QVBoxLayout(loading_);
  loadingColumn->setContentsMargins(0, 0, 0, 0);
  loadingColumn->addStretch(1);
  auto* loadingRow = new QHBoxLayout;
  loadingRow->addStretch(1);
  loadingRow->addWidget(new BusyIndicator(loading_, 12));
  auto* fetching = new QLabel(QStringLiteral("Fetching a copy…"), loading_);
  Theme::style(fetching, TextStyle::callout, true);
  loadingRow->addWidget(fetching);
  loadingRow->addStretch(1);
  loadingColumn->addLayout(loadingRow);
  loadingColumn->addStretch(1);
  column_->addWidget(loading_, 1);

  image_ = new ImageView(this);
  column_->addWidget(image_, 1);
  imageSize_ = new QLabel(this);
  imageSize_->setObjectName(QStringLiteral("previewImageSize"));
  Theme::style(imageSize_, TextStyle::caption, true);
  column_->addWidget(imageSize_);
  auto* unreadable =
      makeText(QStringLiteral("This image could not be read."), TextStyle::body, true);
  imageFailed_ = centredLines(this, {unreadable});
  imageFailed_->setObjectName(QStringLiteral("previewImageFailed"));
  column_->addWidget(imageFailed_, 1);

  editor_ = new CodeText(this);
  column_->addWidget(editor_, 1);
  editRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(editRow_);
  row->setContentsMargins(0, 0, 0, 0);
  // Edit, the changed note, Review and Cancel share one row; render shows each of them as the edit
  // state requires.
  edit_ = smallButton(makeButton(QStringLiteral("Edit"), "editButton", editRow_));
  edit_->setToolTip(
      QStringLiteral("Edit here. Nothing reaches the server until you review the upload."));
  row->addWidget(edit_);
  changed_ = new QLabel(QStringLiteral("Changed here, not uploaded"), editRow_);
  changed_->setObjectName(QStringLiteral("changedHere"));
  Theme::style(changed_, TextStyle::caption);
  Theme::setForeground(changed_, Theme::color(StateColor::orange));
  row->addWidget(changed_);
  auto* review = new ProminentButton(QStringLiteral("Review upload…"), editRow_);
  review->setObjectName(QStringLiteral("reviewUploadButton"));
  review_ = smallButton(review);
  row->addWidget(review_);
  cancel_ = smallButton(makeButton(QStringLiteral("Cancel"), "cancelEditButton", editRow_));
  row->addWidget(cancel_);
  row->addStretch(1);
  column_->addWidget(editRow_);

  // Every keystroke updates the draft, and Review is enabled only while the draft differs from the
  // previewed text.
  connect(editor_, &CodeText::edited, this, [this](const QString& text) {
    draft_ = text;
    review_->setEnabled(draft_ != previewText_);
  });
  connect(edit_, &QPushButton::clicked, this, [this] { edit(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelEditing(); });
  connect(review_, &QPushButton::clicked, this, [this] { reviewUpload(); });
  connect(&sftp_, &SFTPModel::previewChanged, this, [this] { previewChanged(); });
  // The selection matters only while no preview is shown, for the count in the placeholder.
  connect(&sftp_, &SFTPModel::selectionChanged, this, [this] {
    if (!shown_) render();
  });

  // Starts from the model's current preview; a text preview also seeds the draft.
  shown_ = sftp_.preview();
  if (shown_) {
    if (const auto* text = std::get_if<RemotePreview::Text>(&shown_->content)) {
      draft_ = qs(text->text);
    }
  }
  render();
}

QSize PreviewPane::sizeHint() const { return {kWidth, kHeight}; }

void PreviewPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // A half-pixel inset keeps the antialiased rounded edge sharp.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(path, Theme::fill(StateColor::gray, 0.14));
}

void PreviewPane::previewChanged() {
  const std::optional<RemotePreview>& fresh = sftp_.preview();
  // The same entry means the same name, or no preview both before and after.
  const bool sameEntry =
      (!shown_ && !fresh) || (shown_ && fresh && shown_->entry.name == fresh->entry.name);
  // Moving to another entry, or to or from none, ends editing and lets the new text replace the
  // draft.
  if (!sameEntry) editing_ = false;
  // New text replaces the draft unless the same entry is being edited.
  if (fresh) {
    if (const auto* text = std::get_if<RemotePreview::Text>(&fresh->content)) {
      // Edits survive a new read of the file being edited; anything else shows the new text.
      if (!(editing_ && sameEntry)) draft_ = qs(text->text);
    }
  }
  // The old preview is replaced only after the comparison above.
  shown_ = fresh;
  render();
}

void PreviewPane::render() {
  const bool has = shown_.has_value();
  placeholder_->setVisible(!has);
  header_->setVisible(has);
  // At most one of the per-kind pointers below is non-null; with no preview, all of them are null.
  const RemotePreview::Content* content = has ? &shown_->content : nullptr;
  const auto* note = content ? std::get_if<RemotePreview::Note>(content) : nullptr;
  const auto* text = content ? std::get_if<RemotePreview::Text>(content) : nullptr;
  const auto* picture = content ? std::get_if<RemotePreview::Image>(content) : nullptr;
  const auto* pdf = content ? std::get_if<RemotePreview::Pdf>(content) : nullptr;
  const bool loading = content && std::holds_alternative<RemotePreview::Loading>(*content);

  if (!has) {
    const std::size_t selected = sftp_.selection().size();
    // With 0 or 1 names selected the pane asks for a selection; 3 selected gives "3 items
    // selected".
    selectLine_->setText(selected < 2
                             ? QStringLiteral("Select a file to preview it")
                             : QString::number(selected) + QStringLiteral(" items selected"));
  } else {
    const RemoteEntry& entry = shown_->entry;
    name_->setFullText(shownName(entry.name));
    QString facts;
    // The size is shown only for plain files.
    if (entry.kind == RemoteEntry::Kind::file) facts = fileSizeText(entry.size) + " · ";
    facts += shownName(entry.modifiedText) + " · " + shownName(entry.permissions);
    facts_->setText(facts);
  }

  note_->setVisible(note != nullptr);
  if (note) noteText_->setText(qs(note->text));
  loading_->setVisible(loading);

  // Other content hides the image widgets and clears the URL, so showing the same image later
  // decodes it again.
  if (picture) {
    showImage(picture->url);
  } else {
    imageURL_.clear();
    image_->hide();
    imageSize_->hide();
    imageFailed_->hide();
  }
  // The PDF view is made the first time it is needed and only hidden after that; pdfURL_ keeps the
  // same file from loading twice.
  if (pdf) {
    showPdf(pdf->url);
  } else if (pdf_) {
    pdf_->hide();
  }

  editor_->setVisible(text != nullptr);
  // The edit row appears only when the text comes with a working copy.
  editRow_->setVisible(text && text->copy);
  if (text) {
    const QString previewed = qs(text->text);
    // The check runs again when the text changes, or while the last check failed.
    if (previewed != previewText_ || !keepsText_) keepsText_ = CodeText::keepsExactly(previewed);
    previewText_ = previewed;
    // The editor shows the draft, not the previewed text, so edits stay in place across renders.
    editor_->setBoundText(draft_);
    // Editing needs the edit state, a working copy and text that round-trips exactly.
    const bool editable = editing_ && text->copy && keepsText_;
    editor_->setEditable(editable);
    editor_->setHighlighted(editing_);
    edit_->setVisible(!editing_);
    // Mixed line endings disable Edit, and the tooltip says why.
    edit_->setEnabled(keepsText_);
    edit_->setToolTip(keepsText_ ? QStringLiteral("Edit here. Nothing reaches the server until "
                                                  "you review the upload.")
                                 : QStringLiteral("This file mixes line endings, which this "
                                                  "editor would change. Open it in an app to "
                                                  "edit it."));
    // The changed note shows when the copy is marked changed and no editing is in progress.
    changed_->setVisible(!editing_ && text->copy && text->copy->changed);
    review_->setVisible(editing_);
    review_->setEnabled(draft_ != previewText_);
    cancel_->setVisible(editing_);
  }
}

void PreviewPane::showImage(const std::string& url) {
  // The same URL does nothing, whether its decode is still running or already shown.
  if (url == imageURL_) return;
  imageURL_ = url;
  // The old picture and size are cleared while the new one decodes.
  image_->setImage({});
  image_->show();
  imageSize_->setText(QString());
  imageSize_->show();
  imageFailed_->hide();
  // Decoding runs off the window's thread: a small file can still hold a very large picture.
  runForScreen(
      model_, this,
      [url](std::stop_token) {
        QImageReader reader(qs(url));
        // Applies the orientation stored in the file, so the picture is shown upright.
        reader.setAutoTransform(true);
        DecodedImage decoded;
        // Read from the file's header without decoding; it is invalid when the header gives no
        // size.
        decoded.pixels = reader.size();
        if (decoded.pixels.isValid() &&
            (decoded.pixels.width() > kDecodedSide || decoded.pixels.height() > kDecodedSide)) {
          // Large pictures are decoded already scaled: 4000×3000 is read as 1280×960.
          reader.setScaledSize(
              decoded.pixels.scaled(kDecodedSide, kDecodedSide, Qt::KeepAspectRatio));
        }
        decoded.image = reader.read();
        // Without a size from the header, the decoded image's own size is reported.
        if (!decoded.pixels.isValid()) decoded.pixels = decoded.image.size();
        return decoded;
      },
      [this, url](DecodedImage decoded) {
        // The result is dropped if another image was asked for in the meantime.
        if (url != imageURL_) return;
        if (decoded.image.isNull()) {
          image_->hide();
          imageSize_->hide();
          imageFailed_->show();
          return;
        }
        image_->setImage(decoded.image);
        // Reports the original pixel size, not the size it was decoded at.
        imageSize_->setText(QString::number(decoded.pixels.width()) + QStringLiteral(" × ") +
                            QString::number(decoded.pixels.height()) + QStringLiteral(" px"));
      });
}

void PreviewPane::showPdf(const std::string& url) {
  if (!pdf_) {
    pdf_ = new PdfPages(this);
    // The PDF view goes right above the editor in the column.
    column_->insertWidget(column_->indexOf(editor_), pdf_, 1);
  }
  pdf_->show();
  // The same URL is just shown again, without loading.
  if (url == pdfURL_) return;
  pdfURL_ = url;
  pdf_->load(qs(url));
}

void PreviewPane::edit() {
  editing_ = true;
  render();
  // Focus moves into the editor so typing can start at once.
  editor_->setFocus();
}

void PreviewPane::cancelEditing() {
  editing_ = false;
  // Cancelling throws the draft away and puts the previewed text back.
  draft_ = previewText_;
  render();
}

void PreviewPane::reviewUpload() {
  if (!shown_) return;
  const auto* text = std::get_if<RemotePreview::Text>(&shown_->content);
  // Only text that comes with a working copy can be uploaded.
  if (!text || !text->copy) return;
  // Editing ends before render, so the editor becomes read-only before the upload starts.
  editing_ = false;
  // The copy is taken as a value before rendering and the upload.
  const WorkingCopy copy = *text->copy;
  render();
  (void)sftp_.upload(ss(draft_), copy);
}

}  // namespace benchloft
