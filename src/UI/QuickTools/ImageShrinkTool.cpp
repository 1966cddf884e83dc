/*
 * Lists images for shrinking, lets the user set the target size, format, quality, metadata and
 * destination, and writes shrunk copies on the model's workers. Images arrive from drops, the
 * picker or the model's fixture. add() queues each batch, and startNextAdd() inspects one batch at
 * a time off the GUI thread before appending new images to images_. run() sends the images that
 * have no entry in results_ to one background job. Each outcome returns through store(), and
 * finishRun() then clears working_, which blocks clear, remove and another run until it does.
 * Every setting change goes through setSettings(), and every state change ends in render(), which
 * rebuilds the rows and emits changed().
 */
#include "UI/QuickTools/ImageShrinkTool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <system_error>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "App/SnapshotFixture.h"
#include "Desktop/DesktopServices.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Prompts.h"
#include "UI/QuickTools/QuickToolsKit.h"

namespace benchloft {

namespace quicktools {

// One line of text that shortens itself in the middle to the width it gets.
class ElidedLine final : public QLabel {
 public:
  // Plain text keeps file names from being read as markup, and the Ignored horizontal policy lets
  // the layout give the label less than its sizeHint so refresh() has something to elide.
  explicit ElidedLine(QWidget* parent = nullptr) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // The shown text may be cut, so the full text also goes into the tooltip and the accessible
  // name.
  void setFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    refresh();
  }
  [[nodiscard]] QString fullText() const { return full_; }
  // A 20 px minimum lets a long name shrink almost to nothing rather than widen the row.
  [[nodiscard]] QSize minimumSizeHint() const override {
    return {20, QLabel::minimumSizeHint().height()};
  }
  // The preferred width is the whole unelided text plus 4 px, so the label asks for room to show
  // everything when it can.
  [[nodiscard]] QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(full_) + 4, QLabel::sizeHint().height()};
  }

 protected:
  // The elided text depends on the width, so it is recomputed after every resize, once the base
  // class has applied the new size.
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refresh();
  }

 private:
  // Elides in the middle so that both the start of a name and its extension stay visible.
  void refresh() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width())); }
  QString full_;
};

// The dashed area shown while no image is listed.
class DropZone final : public QWidget {
 public:
  // The 170 px minimum keeps the empty state tall enough for its icon, texts and button.
  explicit DropZone(QWidget* parent) : QWidget(parent) { setMinimumHeight(170); }
  void setTargeted(bool targeted) {
    targeted_ = targeted;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // While a drag is over the card the outline uses the brand colour; otherwise it uses the
    // secondary text colour at 40% opacity.
    QColor stroke = targeted_ ? Theme::brand() : Theme::secondaryText();
    if (!targeted_) stroke.setAlphaF(0.4f);
    QPen pen(stroke, 1.5);
    // With a 1.5 px pen, 6 / 1.5 = 4 pen widths gives 6 px dashes and 6 px gaps.
    pen.setDashPattern({6 / 1.5, 6 / 1.5});  // the pattern counts in pen widths
    painter.setPen(pen);
    QPainterPath path;
    // Insetting by half the pen width (0.75) keeps the whole 1.5 px stroke inside the widget, so
    // no edge is clipped; the corners use an 8 px radius.
    path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    painter.drawPath(path);
  }

 private:
  bool targeted_ = false;
};

}  // namespace quicktools

using Theme::TextStyle;
using namespace quicktools;
namespace fs = std::filesystem;

namespace {

// Gives text such as 4032×3024.
QString sizeText(std::int64_t width, std::int64_t height) {
  return QString::number(width) + QStringLiteral("\u00D7") + QString::number(height);
}

QString fileName(const fs::path& path) { return QString::fromStdString(path.filename().string()); }

// The error_code overload turns a failed check, such as a permission error, into false instead of
// an exception.
bool exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The formats offered, in the picker's order.
std::vector<ShrinkSettings::Format> formats(bool heic) {
  // HEIC is only ever appended last, so keep, JPEG and PNG keep indexes 0 to 2 whether or not it
  // is offered; the picker's index maps back through formats(offersHEIC_).
  std::vector<ShrinkSettings::Format> list = {
      ShrinkSettings::Format::keep, ShrinkSettings::Format::jpeg, ShrinkSettings::Format::png};
  if (heic) list.push_back(ShrinkSettings::Format::heic);
  return list;
}

// The order must match the entries added to side_, because a combo index is used directly as an
// index into this array.
constexpr ShrinkSettings::Side kSides[] = {
    ShrinkSettings::Side::width, ShrinkSettings::Side::height, ShrinkSettings::Side::longest};

// Slider steps of 0.05 between 0.3 and 1.0.
constexpr int kQualityStepsFrom = 6;
constexpr int kQualityStepsTo = 20;

// Plain text format stops the label's text from being read as rich text.
QLabel* labelText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The sections are built before wireSettings() and the connects because those take the widgets the
// builders store in the members.
ImageShrinkTool::ImageShrinkTool(const ScreenContext& context, QWidget* parent)
    : Card(QStringLiteral("Shrink images \u00B7 processed on ") +
               qs(MachineWording::current().thisMachine()) +
               QStringLiteral(", originals are never changed"),
           parent),
      context_(context) {
  setObjectName(QStringLiteral("imageShrinkTool"));
  setAcceptDrops(true);
  auto* column = body();
  column->setSpacing(12);
  column->addLayout(buildSettings());
  column->addWidget(makeDivider(this));
  column->addWidget(buildDropZone());
  column->addWidget(buildList());
  auto* rejectedHolder = new QWidget(this);
  rejectedColumn_ = new QVBoxLayout(rejectedHolder);
  rejectedColumn_->setContentsMargins(0, 0, 0, 0);
  rejectedColumn_->setSpacing(4);
  column->addWidget(rejectedHolder);

  makeDefaultAction(shrink_, this);
  wireSettings();
  connect(addMore_, &QPushButton::clicked, this, &ImageShrinkTool::chooseImages);
  connect(clear_, &QPushButton::clicked, this, &ImageShrinkTool::clear);
  connect(shrink_, &QPushButton::clicked, this, &ImageShrinkTool::run);
  // Once a fixture is set it replaces the listed images; see fixtureChanged().
  connect(&context_.model, &AppModel::fixtureChanged, this, &ImageShrinkTool::fixtureChanged);

  // Asking the codecs encodes a small image once per process: off the GUI thread.
  runForScreen(
      context_.model, this, [](std::stop_token) { return ImageShrinker::canWriteHEIC(); },
      [this](bool heic) {
        // If the probe agrees with what is already offered, the picker is left alone.
        if (heic == offersHEIC_) return;
        offersHEIC_ = heic;
        {
          // The list is filled again, not chosen from: render() picks the entry shown.
          const QSignalBlocker quiet(format_);
          // Without the blocker, clear() and addItem() would emit currentIndexChanged, and the
          // handler would switch settings_.format to whatever entry became current.
          format_->clear();
          for (auto format : formats(heic)) format_->addItem(qs(toString(format)));
        }
        render();
      });

  // Fixture images are taken in as already inspected, so they skip the add queue.
  if (const auto fixture = context_.model.fixture(); fixture && fixture->images) {
    images_ = *fixture->images;
  }
  // The first render shows the default settings_ in the controls and picks between the drop zone
  // and the list.
  render();
}

// --- sections ---

QVBoxLayout* ImageShrinkTool::buildSettings() {
  // The size, format and save rows are stacked over an explanatory caption and the size error.
  auto* settingsColumn = new QVBoxLayout;
  settingsColumn->setSpacing(10);
  settingsColumn->addLayout(buildSizeRow());
  settingsColumn->addLayout(buildFormatRow());
  settingsColumn->addLayout(buildSaveRow());
  settingsColumn->addWidget(makeText(
      QStringLiteral("Proportions are kept and smaller images are never enlarged. PNG is lossless, "
                     "so only the new size reduces it; quality applies to JPEG and HEIC. "
                     "Transparent images saved as JPEG or HEIC get a white background."),
      TextStyle::caption, true, this));
  // Hidden and shown by renderSettings(), which shows it while settings_.pixels is below
  // kMinimumPixels or above kMaximumPixels.
  auto* sizeError = new SymbolLabel(
      "xmark.octagon",
      QStringLiteral("Size must be between ") + QString::number(kMinimumPixels) +
          QStringLiteral(" and ") + QString::number(kMaximumPixels) + QStringLiteral(" pixels."),
      StateColor::red, TextStyle::body, this);
  sizeError->setObjectName(QStringLiteral("sizeError"));
  sizeError_ = sizeError;
  settingsColumn->addWidget(sizeError_);
  return settingsColumn;
}

QHBoxLayout* ImageShrinkTool::buildSizeRow() {
  auto* sizeRow = new QHBoxLayout;
  sizeRow->setSpacing(8);
  side_ = new QComboBox(this);
  side_->setObjectName(QStringLiteral("resizeBy"));
  sizeRow->addWidget(makeCaption(QStringLiteral("Resize by"), side_));
  for (auto side : kSides) side_->addItem(qs(toString(side)));
  // Both pickers are 160 px wide, the same as format_, so the size and format rows line up.
  side_->setFixedWidth(230 - 70);
  sizeRow->addWidget(side_);
  pixels_ = new QLineEdit(this);
  pixels_->setObjectName(QStringLiteral("pixels"));
  pixels_->setPlaceholderText(QStringLiteral("Pixels"));
  pixels_->setAccessibleName(QStringLiteral("Size in pixels"));
  pixels_->setAlignment(Qt::AlignRight);
  pixels_->setFixedWidth(70);
  // Only up to nine digits are accepted, so every non-empty text parses into a qlonglong; an empty
  // field is allowed and handled in wireSettings().
  pixels_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), pixels_));
  sizeRow->addWidget(pixels_);
  sizeRow->addWidget(labelText(QStringLiteral("px"), this));
  // A push button draws its menu's arrow beside the title rather than over it.
  auto* presets = new QPushButton(QStringLiteral("Presets"), this);
  presets->setObjectName(QStringLiteral("presets"));
  presets->setAccessibleName(QStringLiteral("Presets"));
  auto* menu = new QMenu(presets);
  // Each preset changes only the pixel count and keeps the other settings.
  for (int preset : kPresets) {
    QAction* action = menu->addAction(QString::number(preset) + QStringLiteral(" px"));
    action->setObjectName(QStringLiteral("preset-") + QString::number(preset));
    connect(action, &QAction::triggered, this, [this, preset] {
      // Settings are changed on a copy so setSettings() can compare it with the current ones and
      // ignore a preset that is already set.
      ShrinkSettings next = settings_;
      next.pixels = preset;
      setSettings(next);
    });
  }
  presets->setMenu(menu);
  sizeRow->addWidget(presets);
  sizeRow->addStretch(1);
  return sizeRow;
}

QHBoxLayout* ImageShrinkTool::buildFormatRow() {
  auto* formatRow = new QHBoxLayout;
  formatRow->setSpacing(8);
  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("format"));
  formatRow->addWidget(makeCaption(QStringLiteral("Format"), format_));
  for (auto format : formats(false)) format_->addItem(qs(toString(format)));
  format_->setFixedWidth(230 - 70);
  formatRow->addWidget(format_);
  quality_ = new QSlider(Qt::Horizontal, this);
  quality_->setObjectName(QStringLiteral("quality"));
  formatRow->addWidget(makeCaption(QStringLiteral("Quality"), quality_));
  quality_->setRange(kQualityStepsFrom, kQualityStepsTo);
  quality_->setSingleStep(1);
  quality_->setPageStep(2);
  quality_->setFixedWidth(150);
  formatRow->addWidget(quality_);
  qualityText_ = new QLabel(this);
  qualityText_->setObjectName(QStringLiteral("qualityText"));
  qualityText_->setFont(Theme::font(TextStyle::monospaced));
  qualityText_->setFixedWidth(40);
  qualityText_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  formatRow->addWidget(qualityText_);
  formatRow->addStretch(1);
  return formatRow;
}

// Holds the metadata checkbox, the destination text, the folder picker and the button that goes
// back to saving beside each original.
QHBoxLayout* ImageShrinkTool::buildSaveRow() {
  auto* saveRow = new QHBoxLayout;
  saveRow->setSpacing(8);
  metadata_ = new QCheckBox(QStringLiteral("Keep metadata (camera, date, location)"), this);
  metadata_->setAccessibleName(metadata_->text());
  metadata_->setObjectName(QStringLiteral("keepMetadata"));
  saveRow->addWidget(metadata_);
  saveRow->addStretch(1);
  destination_ = new ElidedLine(this);
  destination_->setObjectName(QStringLiteral("destination"));
  Theme::style(destination_, TextStyle::body, true);
  destination_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  saveRow->addWidget(destination_, 1);
  auto* chooseFolderButton = new QPushButton(QStringLiteral("Choose folder\u2026"), this);
  chooseFolderButton->setAccessibleName(chooseFolderButton->text());
  chooseFolderButton->setObjectName(QStringLiteral("chooseFolder"));
  saveRow->addWidget(chooseFolderButton);
  nextToOriginals_ = new QPushButton(QStringLiteral("Next to originals"), this);
  nextToOriginals_->setAccessibleName(nextToOriginals_->text());
  nextToOriginals_->setObjectName(QStringLiteral("nextToOriginals"));
  saveRow->addWidget(nextToOriginals_);

  connect(chooseFolderButton, &QPushButton::clicked, this, &ImageShrinkTool::chooseFolder);
  return saveRow;
}

// The empty state: an icon, a title, the accepted formats and a button that opens the same picker
// as "Add images…".
QWidget* ImageShrinkTool::buildDropZone() {
  dropZone_ = new DropZone(this);
  dropZone_->setObjectName(QStringLiteral("dropZone"));
  auto* zone = new QVBoxLayout(dropZone_);
  zone->setSpacing(8);
  zone->addStretch(1);
  auto* icon = new QLabel(dropZone_);
  icon->setPixmap(IconProvider::icon("photo.on.rectangle.angled").pixmap(30, 30));
  icon->setAlignment(Qt::AlignCenter);
  zone->addWidget(icon);
  auto* dropTitle = new QLabel(QStringLiteral("Drop images here"), dropZone_);
  Theme::style(dropTitle, TextStyle::headline);
  dropTitle->setAlignment(Qt::AlignCenter);
  zone->addWidget(dropTitle);
  auto* dropText =
      makeText(QStringLiteral(
                   "JPEG, PNG, HEIC, TIFF, GIF, BMP or WebP. Copies are written with a new name."),
               TextStyle::callout, true, dropZone_);
  dropText->setAlignment(Qt::AlignCenter);
  zone->addWidget(dropText);
  auto* choose = new QPushButton(QStringLiteral("Choose images\u2026"), dropZone_);
  choose->setAccessibleName(choose->text());
  choose->setObjectName(QStringLiteral("chooseImages"));
  choose->setToolTip(QStringLiteral("Choose images (") +
                     QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText) +
                     QStringLiteral(")"));
  connect(choose, &QPushButton::clicked, this, &ImageShrinkTool::chooseImages);
  auto* chooseRow = new QHBoxLayout;
  chooseRow->addStretch(1);
  chooseRow->addWidget(choose);
  chooseRow->addStretch(1);
  zone->addLayout(chooseRow);
  zone->addStretch(1);
  // Active only while the drop zone shows.
  auto* open = new QShortcut(QKeySequence::Open, dropZone_);
  open->setContext(Qt::WindowShortcut);
  // The visibility check makes the Open shortcut do nothing once images are listed and the drop
  // zone is hidden.
  connect(open, &QShortcut::activated, this, [this] {
    if (dropZone_->isVisible()) chooseImages();
  });
  return dropZone_;
}

// Only the column of rows is rebuilt on each render; the action buttons and the summary under it
// are made once here.
QWidget* ImageShrinkTool::buildList() {
  list_ = new QWidget(this);
  list_->setObjectName(QStringLiteral("imageList"));
  auto* listColumn = new QVBoxLayout(list_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(8);
  auto* rowsHolder = new QWidget(list_);
  rows_ = new QVBoxLayout(rowsHolder);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(8);
  listColumn->addWidget(rowsHolder);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  // The button starts empty; renderList() gives it the count of images waiting.
  shrink_ = prominentButton(QString(), list_);
  shrink_->setObjectName(QStringLiteral("shrinkImages"));
  actions->addWidget(shrink_);
  addMore_ = new QPushButton(QStringLiteral("Add images\u2026"), list_);
  addMore_->setAccessibleName(addMore_->text());
  addMore_->setObjectName(QStringLiteral("addImages"));
  actions->addWidget(addMore_);
  clear_ = new QPushButton(QStringLiteral("Clear"), list_);
  clear_->setAccessibleName(clear_->text());
  clear_->setObjectName(QStringLiteral("clearImages"));
  actions->addWidget(clear_);
  actions->addStretch(1);
  summary_ = makeText(QString(), TextStyle::body, true, list_);
  summary_->setObjectName(QStringLiteral("shrinkSummary"));
  summary_->setWordWrap(false);
  actions->addWidget(summary_);
  listColumn->addLayout(actions);
  return list_;
}

// The settings controls change the settings; render() shows them back.
void ImageShrinkTool::wireSettings() {
  // The lists follow their current entry, however it was chosen (pointer, keys, a screen
  // reader); render() sets them back quietly.
  connect(side_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // A combo reports -1 while it has no current entry; that is not a choice.
    if (index < 0) return;
    ShrinkSettings next = settings_;
    next.side = kSides[index];
    setSettings(next);
  });
  connect(pixels_, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool ok = false;
    // Parsing fails only for an empty field, given the validator. Example: the user clears "1600"
    // to type a new number, and the setting stays 1600 until digits arrive.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) return;  // an empty field keeps the last number
    ShrinkSettings next = settings_;
    next.pixels = value;
    setSettings(next);
  });
  connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is mapped through the same list the picker was filled from, so a stale index past
    // its end is ignored.
    const auto offered = formats(offersHEIC_);
    if (index < 0 || static_cast<std::size_t>(index) >= offered.size()) return;
    ShrinkSettings next = settings_;
    next.format = offered[static_cast<std::size_t>(index)];
    setSettings(next);
  });
  connect(quality_, &QSlider::valueChanged, this, [this](int steps) {
    // Slider steps times 0.05 need not equal the stored quality exactly (14 × 0.05 is not exactly
    // 0.7), so values within 1e-9 count as unchanged.
    const double quality = steps * 0.05;
    if (std::abs(quality - settings_.quality) < 1e-9) return;
    ShrinkSettings next = settings_;
    next.quality = quality;
    setSettings(next);
  });
  connect(metadata_, &QCheckBox::toggled, this, [this](bool keep) {
    ShrinkSettings next = settings_;
    next.keepMetadata = keep;
    setSettings(next);
  });
  connect(nextToOriginals_, &QPushButton::clicked, this, [this] {
    ShrinkSettings next = settings_;
    // No directory means each copy is saved beside its original, as renderSettings() words it.
    next.directory.reset();
    setSettings(next);
  });
}

ImageShrinkTool::~ImageShrinkTool() = default;

// --- operations ---

std::vector<ImageInfo> ImageShrinkTool::pending() const {
  // Pending means there is no outcome yet. Failed outcomes are erased by setSettings(), so a
  // failed image becomes pending again after any settings change.
  std::vector<ImageInfo> out;
  for (const auto& image : images_) {
    if (!results_.contains(image.url)) out.push_back(image);
  }
  return out;
}

std::optional<QString> ImageShrinkTool::summary() const {
  // Only successful outcomes count. Example: two copies from 3 MB and 1 MB originals to 0.5 MB
  // each give "2 done · 4 MB → 1 MB", with the sizes as fileSizeText formats them.
  int done = 0;
  std::int64_t before = 0, after = 0;
  for (const auto& [url, outcome] : results_) {
    if (!outcome) continue;
    ++done;
    before += outcome->originalBytes;
    after += outcome->bytes;
  }
  // With no successes there is no summary, and renderList() hides the label.
  if (done == 0) return std::nullopt;
  return QString::number(done) + QStringLiteral(" done \u00B7 ") + fileSizeText(before) +
         QStringLiteral(" \u2192 ") + fileSizeText(after);
}

void ImageShrinkTool::setSettings(ShrinkSettings settings) {
  // Leaving early when nothing changed stops a repeated value from dropping failures and
  // redrawing.
  if (settings == settings_) return;
  settings_ = std::move(settings);
  // Failed images get another chance with the new settings; finished ones keep their copy.
  std::erase_if(results_, [](const auto& entry) { return !entry.second.has_value(); });
  render();
}

void ImageShrinkTool::add(std::vector<fs::path> files) {
  // Batches are inspected one at a time in arrival order, so each batch's duplicate check sees the
  // images added by earlier batches.
  queuedAdds_.push_back(std::move(files));
  if (!adding_) startNextAdd();
}

void ImageShrinkTool::startNextAdd() {
  // An empty queue ends the adding state, so the next add() starts inspecting at once.
  if (queuedAdds_.empty()) {
    adding_ = false;
    return;
  }
  adding_ = true;
  std::vector<fs::path> files = std::move(queuedAdds_.front());
  queuedAdds_.pop_front();
  struct Inspected {
    fs::path url;
    bool folder = false;
    std::expected<ImageInfo, ToolFailure> info;
  };
  runForScreen(
      context_.model, this,
      [files = std::move(files)](std::stop_token stop) {
        std::vector<Inspected> out;
        for (const auto& file : files) {
          if (stop.stop_requested()) break;
          // Starts as a failure placeholder, which inspect() replaces for a file and which is
          // never read for a folder.
          Inspected item{file, false, std::unexpected(ToolFailure::other({}))};
          std::error_code error;
          if (fs::is_directory(file, error)) {
            item.folder = true;
          } else {
            item.info = ImageShrinker::inspect(file);
          }
          out.push_back(std::move(item));
        }
        return out;
      },
      [this](std::vector<Inspected> inspected) {
        // Messages are cleared for each batch, so only the rejects of the latest batch are shown.
        rejected_.clear();
        for (auto& item : inspected) {
          // A file already listed is skipped without a message; this check also drops a second
          // copy of the same path within one batch.
          const bool listed = std::any_of(images_.begin(), images_.end(),
                                          [&](const ImageInfo& i) { return i.url == item.url; });
          if (listed) continue;
          if (item.folder) {
            rejected_.push_back(item.url.filename().string() +
                                " is a folder. Drop the images themselves.");
          } else if (item.info) {
            images_.push_back(std::move(*item.info));
          } else {
            rejected_.push_back(item.info.error().message);
          }
        }
        render();
        // Chains to the next queued batch, or ends the adding state when none is left.
        startNextAdd();
      });
}

void ImageShrinkTool::chooseImages() {
  // Multiple selection is allowed, and the filter lists the extensions named in the drop zone
  // text.
  Prompts::Picker picker;
  picker.multiple = true;
  picker.confirmText = QStringLiteral("Add");
  picker.filter =
      QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.heif *.tif *.tiff *.gif *.bmp *.webp)");
  context_.prompts.choose(
      this, picker, [self = QPointer<ImageShrinkTool>(this)](std::vector<std::string> chosen) {
        // The picker answers later, so the card may be gone; an empty choice, such as a cancel,
        // adds nothing.
        if (!self || chosen.empty()) return;
        std::vector<fs::path> files(chosen.begin(), chosen.end());
        self->add(std::move(files));
      });
}

void ImageShrinkTool::chooseFolder() {
  // Like the image picker, the answer may come after the card is destroyed, and a cancelled choice
  // changes nothing.
  context_.prompts.chooseFolder(
      this, QString(), QStringLiteral("Save here"),
      [self = QPointer<ImageShrinkTool>(this)](std::optional<std::string> folder) {
        if (!self || !folder) return;
        ShrinkSettings next = self->settings_;
        next.directory = fs::path(*folder);
        self->setSettings(next);
      });
}

void ImageShrinkTool::clear() {
  // Ignored while a run is in progress; renderList() also disables the button then.
  if (working_) return;
  images_.clear();
  results_.clear();
  rejected_.clear();
  render();
}

void ImageShrinkTool::remove(const fs::path& url) {
  if (working_) return;
  // Rows only offer removal while they have no result, so no entry in results_ is left behind.
  std::erase_if(images_, [&](const ImageInfo& image) { return image.url == url; });
  render();
}

void ImageShrinkTool::run() {
  // The run takes a snapshot of the pending images; it does nothing while running, with nothing
  // pending or with a size outside the allowed range.
  const std::vector<ImageInfo> list = pending();
  if (working_ || list.empty() || settings_.pixels < kMinimumPixels ||
      settings_.pixels > kMaximumPixels) {
    return;
  }
  working_ = true;
  render();
  // One job writes the images one after another with the settings of this moment; each result
  // is handed back as soon as it is written. Leaving the tab does not stop it; a card that is
  // gone simply gets nothing.
  AppModel* model = &context_.model;
  // The card may be destroyed while the job runs, so results are delivered through a QPointer and
  // dropped once it is null.
  QPointer<ImageShrinkTool> self(this);
  (void)QtConcurrent::run(&model->workers(),
                          [model, self, list, settings = settings_, stop = model->stopToken()] {
                            for (const auto& image : list) {
                              if (stop.stop_requested()) break;
                              Outcome outcome = ImageShrinker::shrink(image, settings);
                              // Each outcome is posted to the model's thread as soon as it is
                              // written, so rows update one by one.
                              QMetaObject::invokeMethod(
                                  model,
                                  [self, url = image.url, outcome = std::move(outcome)] {
                                    if (self) self->store(url, outcome);
                                  },
                                  Qt::QueuedConnection);
                            }
                            // Posted after the last outcome from the same job, so queued delivery
                            // runs finishRun() after every store().
                            QMetaObject::invokeMethod(
                                model,
                                [self] {
                                  if (self) self->finishRun();
                                },
                                Qt::QueuedConnection);
                          });
}

void ImageShrinkTool::store(const fs::path& url, Outcome outcome) {
  // A later outcome for the same image replaces the earlier one.
  results_.insert_or_assign(url, std::move(outcome));
  render();
}

void ImageShrinkTool::finishRun() {
  working_ = false;
  render();
}

void ImageShrinkTool::fixtureChanged() {
  // Without a fixture or fixture images nothing changes. Otherwise the list is replaced and all
  // results are dropped; rejected messages and working_ are left as they are.
  const auto fixture = context_.model.fixture();
  if (!fixture || !fixture->images) return;
  images_ = *fixture->images;
  results_.clear();
  render();
}

// --- drops ---

void ImageShrinkTool::setTargeted(bool targeted) {
  targeted_ = targeted;
  dropZone_->setTargeted(targeted);
}

void ImageShrinkTool::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs are accepted and highlight the drop zone.
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  setTargeted(true);
}

void ImageShrinkTool::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Removes the highlight when the drag leaves without a drop.
void ImageShrinkTool::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void ImageShrinkTool::dropEvent(QDropEvent* event) {
  setTargeted(false);
  std::vector<fs::path> files;
  // Non-local URLs are skipped. Folders still pass here and are rejected once inspected.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  }
  // The drop is accepted even when no local file remains, in which case nothing is added.
  event->acceptProposedAction();
  if (!files.empty()) add(std::move(files));
}

// --- texts ---

QString ImageShrinkTool::pendingDetail(const ImageInfo& image, const ShrinkSettings& settings) {
  // The detail shows the current size and file size, then the target size from targetSize(); equal
  // dimensions get a note that the image is only re-encoded.
  const auto [width, height] = ImageShrinker::targetSize(image.width, image.height, settings);
  QString text = sizeText(image.width, image.height) + QStringLiteral(" \u00B7 ") +
                 fileSizeText(image.bytes) + QStringLiteral("  \u2192  ") + sizeText(width, height);
  if (width == image.width && height == image.height) {
    text += QStringLiteral(" (already within the size, re-encoded only)");
  }
  // The output name is computed with exists() as the file check, and only its file name is shown.
  const fs::path output = ImageShrinker::outputURL(image, settings, exists);
  return text + QStringLiteral("  \u00B7  ") + fileName(output);
}

QString ImageShrinkTool::doneDetail(const ImageInfo& image, const ShrinkResult& result) {
  return sizeText(image.width, image.height) + QStringLiteral(" \u00B7 ") +
         fileSizeText(image.bytes) + QStringLiteral("  \u2192  ") +
         sizeText(result.width, result.height) + QStringLiteral(" \u00B7 ") +
         fileSizeText(result.bytes) + QStringLiteral("  \u00B7  ") + fileName(result.output);
}

std::pair<QString, bool> ImageShrinkTool::savings(const ShrinkResult& result) {
  // Example: 2,000,000 bytes shrunk to 500,000 gives 75, shown as "−75%" in green. A saving that
  // rounds to 0, a larger copy, or an original of 0 bytes all give "Larger than original".
  if (result.originalBytes > 0) {
    const double saved = static_cast<double>(result.originalBytes - result.bytes) /
                         static_cast<double>(result.originalBytes) * 100.0;
    const auto rounded = static_cast<std::int64_t>(std::round(saved));
    if (rounded > 0) {
      return {QStringLiteral("\u2212") + QString::number(rounded) + QStringLiteral("%"), true};
    }
  }
  return {QStringLiteral("Larger than original"), false};
}

// --- drawing ---

void ImageShrinkTool::render() {
  // Settings are drawn before the list because the list texts read settings_, then watchers are
  // told through changed().
  renderSettings();
  renderList();
  emit changed();
}

void ImageShrinkTool::renderSettings() {
  // With the controls' signals blocked, setting them here does not call back into setSettings().
  const QSignalBlocker blockSide(side_), blockPixels(pixels_), blockFormat(format_),
      blockQuality(quality_), blockMetadata(metadata_);
  // Covers the three kSides entries, matching the picker's items.
  for (int i = 0; i < 3; ++i) {
    if (kSides[i] == settings_.side) side_->setCurrentIndex(i);
  }
  // A field left empty while typing keeps the last number without being filled in again.
  bool typed = false;
  const qlonglong shown = pixels_->text().toLongLong(&typed);
  // Example: the field shows "12" while settings_ holds 1600, so it is reset. If it is empty and
  // focused it is left empty for typing, and if it is empty and unfocused it is filled with 1600.
  if (typed ? shown != settings_.pixels : !pixels_->hasFocus()) {
    pixels_->setText(QString::number(settings_.pixels));
  }
  const auto offered = formats(offersHEIC_);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i] == settings_.format) format_->setCurrentIndex(static_cast<int>(i));
  }
  // Quality 0.7 becomes slider step 14.
  quality_->setValue(static_cast<int>(std::lround(settings_.quality / 0.05)));
  // PNG is lossless here, so quality does not apply and the slider is disabled.
  quality_->setEnabled(settings_.format != ShrinkSettings::Format::png);
  const auto percent = static_cast<std::int64_t>(std::round(settings_.quality * 100));
  qualityText_->setText(QString::number(percent) + QStringLiteral("%"));
  // Adding 1e-9 before truncating keeps 0.7 × 100, which is just under 70, from being read out as
  // 69 percent.
  quality_->setAccessibleDescription(
      QString::number(static_cast<std::int64_t>(settings_.quality * 100 + 1e-9)) +
      QStringLiteral(" percent"));
  metadata_->setChecked(settings_.keepMetadata);
  if (settings_.directory) {
    destination_->setFullText(QStringLiteral("Save to ") + qs(context_.model.layout().abbreviate(
                                                               settings_.directory->string())));
  } else {
    destination_->setFullText(QStringLiteral("Save next to each original"));
  }
  // The reset button is only useful once a folder has been chosen.
  nextToOriginals_->setVisible(settings_.directory.has_value());
  sizeError_->setVisible(settings_.pixels < kMinimumPixels || settings_.pixels > kMaximumPixels);
}

void ImageShrinkTool::renderList() {
  // The drop zone and the list are never shown together.
  dropZone_->setVisible(images_.empty());
  list_->setVisible(!images_.empty());
  // Rows are rebuilt from scratch on every render, so no row widget outlives a render.
  clearLayout(rows_);
  QWidget* holder = rows_->parentWidget();
  for (const auto& image : images_) {
    auto* row = new QWidget(holder);
    row->setObjectName(QStringLiteral("imageRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLine(row);
    name->setObjectName(QStringLiteral("imageName"));
    name->setFullText(fileName(image.url));
    texts->addWidget(name);
    auto* detail = new ElidedLine(row);
    detail->setObjectName(QStringLiteral("imageDetail"));
    Theme::style(detail, TextStyle::caption, true);
    texts->addWidget(detail);
    line->addLayout(texts, 1);

    const auto found = results_.find(image.url);
    // A row has three states: pending with a remove button, failed with a red badge and its
    // message, and done with a savings badge and a Show link.
    if (found == results_.end()) {
      detail->setFullText(pendingDetail(image, settings_));
      auto* removeButton = new QToolButton(row);
      removeButton->setObjectName(QStringLiteral("removeImage"));
      removeButton->setAutoRaise(true);
      removeButton->setIcon(IconProvider::icon("xmark.circle"));
      removeButton->setToolTip(QStringLiteral("Remove from the list"));
      removeButton->setAccessibleName(QStringLiteral("Remove ") + fileName(image.url));
      // Removal is disabled while a run is in progress, matching the guard in remove().
      removeButton->setEnabled(!working_);
      connect(removeButton, &QToolButton::clicked, this, [this, url = image.url] { remove(url); });
      line->addWidget(removeButton, 0, Qt::AlignTop);
    } else if (!found->second) {
      detail->setFullText(qs(found->second.error().message));
      Theme::setForeground(detail, Theme::color(StateColor::red));
      auto* badge = new Badge(QStringLiteral("Failed"), "xmark.octagon", StateColor::red, row);
      badge->setObjectName(QStringLiteral("imageBadge"));
      line->addWidget(badge, 0, Qt::AlignTop);
    } else {
      const ShrinkResult& result = *found->second;
      detail->setFullText(doneDetail(image, result));
      // The done detail can be selected, so its sizes and file name can be copied.
      detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
      const auto [text, saved] = savings(result);
      auto* badge = new Badge(text, saved ? "checkmark.circle" : "exclamationmark.triangle",
                              saved ? StateColor::green : StateColor::orange, row);
      badge->setObjectName(QStringLiteral("imageBadge"));
      line->addWidget(badge, 0, Qt::AlignTop);
      auto* show = linkButton(QStringLiteral("Show"), row);
      show->setAccessibleName(show->text());
      show->setObjectName(QStringLiteral("showImage"));
#ifdef __APPLE__
      show->setToolTip(QStringLiteral("Show the copy in Finder"));
#else
      show->setToolTip(QStringLiteral("Show the copy in the file manager"));
#endif
      show->setAccessibleName(QStringLiteral("Show ") + fileName(result.output));
      // Show reveals the written copy through the desktop services.
      DesktopServices* desktop = &context_.desktop;
      connect(show, &QPushButton::clicked, this,
              [desktop, output = result.output] { desktop->reveal(output.string()); });
      line->addWidget(show, 0, Qt::AlignTop);
    }
    rows_->addWidget(row);
  }

  // The button counts the images still pending, with "image" for exactly one.
  const std::size_t waiting = pending().size();
  shrink_->setText(working_
                       ? QStringLiteral("Shrinking\u2026")
                       : QStringLiteral("Shrink ") + QString::number(waiting) +
                             (waiting == 1 ? QStringLiteral(" image") : QStringLiteral(" images")));
  shrink_->setAccessibleName(shrink_->text());
  // These conditions match run()'s own guard, so an enabled button always starts a run.
  shrink_->setEnabled(!working_ && waiting > 0 && settings_.pixels >= kMinimumPixels &&
                      settings_.pixels <= kMaximumPixels);
  addMore_->setEnabled(!working_);
  clear_->setEnabled(!working_);
  const auto total = summary();
  summary_->setVisible(total.has_value());
  summary_->setText(total.value_or(QString()));

  // The rejected messages from the latest batch are redrawn as orange lines under the list.
  clearLayout(rejectedColumn_);
  for (const auto& message : rejected_) {
    auto* label = new SymbolLabel("exclamationmark.circle", qs(message), StateColor::orange,
                                  TextStyle::callout, rejectedColumn_->parentWidget());
    label->setObjectName(QStringLiteral("rejectedFile"));
    rejectedColumn_->addWidget(label);
  }
}

}  // namespace benchloft
