/*
 * Builds the browser of the connected server's folder and keeps it in step with the shared
 * SFTPModel. The constructor adds the sections to one column, top to bottom. followModel then ties
 * each model change signal to the update or rebuild method that draws that part, and one pass of
 * those methods draws the first state. Clicks call the model directly or emit a signal for the
 * screen to prompt. The widget's own state is shownPath_ and whether preview_ exists, which
 * mirrors the model's showPreview. browserControls is a pure function of BrowserInputs that
 * decides which action buttons are enabled.
 */
#include "UI/Remote/SFTPBrowser.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "App/AppModel.h"
#include "Core/DisplayDates.h"
#include "Inventory/MachineWording.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/IconProvider.h"
#include "UI/Kit/Prompts.h"
#include "UI/Kit/ViewKit.h"
#include "UI/Remote/SFTPFileTable.h"
#include "UI/Remote/SFTPPreview.h"
#include "UI/Remote/SFTPView.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// Builds an auto-raised tool button with the named symbol as icon, the help as tooltip and the
// name as accessible name; the object name lets the button be found by name.
QToolButton* symbolButton(std::string_view symbol, const QString& help, const QString& name,
                          const char* objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromUtf8(objectName));
  button->setIcon(IconProvider::icon(symbol));
  button->setToolTip(help);
  button->setAccessibleName(name);
  button->setAutoRaise(true);
  return button;
}

// "7:48 AM": the time of day of the short date-and-time form.
QString timeOfDay(TimePoint date) {
  // Keeps the text after the first " at " (four characters long); a form like "X at 7:48 AM" gives
  // "7:48 AM", and a form without " at " is returned whole.
  const std::string full = shortDate(date);
  const auto at = full.find(" at ");
  return qs(at == std::string::npos ? full : full.substr(at + 4));
}

}  // namespace

// Every control needs the model idle. For example, with no load and two selected names, Open and
// Rename are off while Download (unless a download runs) and Delete are on. The two titles follow
// opening and downloading even while loading.
BrowserControls browserControls(const BrowserInputs& in) {
  BrowserControls c;
  const bool idle = !in.isLoading;
  // The optionals are compared, so with no listing the path is empty, which differs from "/" and
  // leaves Up enabled; only the root listing turns it off.
  c.up = idle && in.path != std::optional<std::string>("/");
  c.refresh = idle;
  c.upload = idle;
  c.open = idle && in.selected == 1 && !in.opening;
  c.download = idle && in.selected > 0 && !in.downloading;
  c.newFolder = idle;
  c.rename = idle && in.selected == 1;
  c.remove = idle && in.selected > 0;
  c.openTitle = in.opening ? QStringLiteral("Opening…") : QStringLiteral("Open");
  c.downloadTitle = in.downloading ? QStringLiteral("Downloading…") : QStringLiteral("Download");
  return c;
}

// sftp_ is bound once to the model's SFTP part; every section and handler below reads and writes
// that same object.
SFTPBrowser::SFTPBrowser(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), sftp_(context.model.sftp()) {
  setObjectName(QStringLiteral("sftpBrowser"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  buildPathBar(column);
  buildCopiesCard(column);
  buildContent(column);
  buildActionBar(column);
  buildFooter(column);
  buildDownloadsCard(column);
  // Signals only report later changes, so the update calls after this draw the state the model
  // already holds.
  followModel();

  // A browser made while a folder is shown starts on that folder's path.
  if (const auto& listing = sftp_.listing()) {
    shownPath_ = listing->path;
    setPathField(qs(listing->path));
  }
  // One pass of every update and rebuild gives the first view; each later pass is started by a
  // model signal.
  updateHeader();
  updatePreview();
  updateActions();
  updateFooter();
  rebuildCopies();
  rebuildDownloads();
}

// Up, the path field, Refresh, when the folder was read, hidden files and the preview switch.
void SFTPBrowser::buildPathBar(QVBoxLayout* column) {
  auto* header = new QHBoxLayout;
  up_ = symbolButton("arrow.up", QStringLiteral("Go to the parent folder"),
                     QStringLiteral("Parent folder"), "upButton", this);
  header->addWidget(up_);
  path_ = new QLineEdit(this);
  path_->setObjectName(QStringLiteral("pathField"));
  path_->setPlaceholderText(QStringLiteral("Remote path"));
  path_->setAccessibleName(QStringLiteral("Remote path"));
  path_->setFont(Theme::font(TextStyle::monospaced));
  header->addWidget(path_, 1);
  refresh_ =
      symbolButton("arrow.clockwise", QStringLiteral("Read this folder again from the server"),
                   QStringLiteral("Refresh folder"), "refreshButton", this);
  header->addWidget(refresh_);
  // Shown in place of refresh_ while a folder loads (updateHeader swaps their visibility).
  refreshing_ = new BusyIndicator(this, 14);
  refreshing_->setObjectName(QStringLiteral("refreshBusy"));
  // Shares the Refresh help text so hovering the busy indicator explains the same action.
  refreshing_->setToolTip(refresh_->toolTip());
  header->addWidget(refreshing_);
  readAt_ = new QLabel(this);
  readAt_->setObjectName(QStringLiteral("readAtLabel"));
  Theme::style(readAt_, TextStyle::caption);
  Theme::setForeground(readAt_, Theme::color(StateColor::orange));
  // readAt_ shows only when the model reports the folder came from memory; updateHeader sets its
  // text and visibility.
  readAt_->setToolTip(
      QStringLiteral("You already visited this folder, so it is shown without a "
                     "new connection. Refresh reads it again."));
  header->addWidget(readAt_);
  hidden_ = new QCheckBox(QStringLiteral("Hidden files"), this);
  hidden_->setObjectName(QStringLiteral("hiddenFiles"));
  hidden_->setAccessibleName(hidden_->text());
  header->addWidget(hidden_);
  previewToggle_ =
      symbolButton("sidebar.right", QStringLiteral("Show or hide the preview of the selected file"),
                   QStringLiteral("Preview panel"), "previewToggle", this);
  previewToggle_->setCheckable(true);
  header->addWidget(previewToggle_);
  column->addLayout(header);

  // Results of these model calls are dropped here; the view redraws from the model's change
  // signals tied in followModel.
  connect(up_, &QToolButton::clicked, this, [this] { (void)sftp_.up(); });
  // The path field navigates only on Return, never while typing.
  connect(path_, &QLineEdit::returnPressed, this,
          [this] { (void)sftp_.navigate(ss(path_->text())); });
  connect(refresh_, &QToolButton::clicked, this, [this] { (void)sftp_.refresh(); });
  // These write the model; updateHeader writes the model's value back with signals blocked, so the
  // two never loop.
  connect(hidden_, &QCheckBox::toggled, this, [this](bool on) { sftp_.setShowHidden(on); });
  connect(previewToggle_, &QToolButton::toggled, this,
          [this](bool on) { sftp_.setShowPreview(on); });
}

// The edited copies (shown while there are any); its rows come from rebuildCopies().
void SFTPBrowser::buildCopiesCard(QVBoxLayout* column) {
  // The card title names this machine through MachineWording.
  copies_ = new Card(QStringLiteral("Edited on ") + qs(MachineWording::current().thisMachine()) +
                         QStringLiteral(", not uploaded yet"),
                     this);
  copies_->setObjectName(QStringLiteral("copiesCard"));
  column->addWidget(copies_);
}

// The table beside the preview (the preview comes and goes with its switch), and the line
// under them when the listing was cut short.
void SFTPBrowser::buildContent(QVBoxLayout* column) {
  contentRow_ = new QHBoxLayout;
  contentRow_->setSpacing(12);
  // The table works on the same model; its rename request is passed on unchanged as this widget's
  // own signal.
  table_ = new SFTPFileTable(context_, sftp_, this);
  contentRow_->addWidget(table_, 1);
  column->addLayout(contentRow_, 1);
  connect(table_, &SFTPFileTable::renameRequested, this, &SFTPBrowser::renameRequested);

  // Shown only when the listing reports truncated (see updateHeader).
  truncated_ = makeSymbolLabel("exclamationmark.circle",
                               QStringLiteral("This folder is too large to show completely."),
                               StateColor::orange, TextStyle::callout, this);
  truncated_->setObjectName(QStringLiteral("truncatedLine"));
  column->addWidget(truncated_);
}

// The file actions and the count of entries.
void SFTPBrowser::buildActionBar(QVBoxLayout* column) {
  // The buttons sit in one widget so updateActions can disable the whole bar at once while
  // loading.
  actionRow_ = new QWidget(this);
  actionRow_->setObjectName(QStringLiteral("actionRow"));
  auto* actions = new QHBoxLayout(actionRow_);
  actions->setContentsMargins(0, 0, 0, 0);
  upload_ = makeButton(QStringLiteral("Upload…"), "uploadButton", actionRow_);
  open_ = makeButton(QStringLiteral("Open"), "openButton", actionRow_);
  download_ = makeButton(QStringLiteral("Download"), "downloadButton", actionRow_);
  newFolder_ = makeButton(QStringLiteral("New Folder…"), "newFolderButton", actionRow_);
  rename_ = makeButton(QStringLiteral("Rename…"), "renameButton", actionRow_);
  delete_ = makeButton(QStringLiteral("Delete…"), "deleteButton", actionRow_);
  for (QPushButton* button : {upload_, open_, download_, newFolder_, rename_, delete_}) {
    actions->addWidget(button);
  }
  actions->addStretch(1);
  count_ = new QLabel(actionRow_);
  count_->setObjectName(QStringLiteral("countText"));
  Theme::style(count_, TextStyle::body, true);
  actions->addWidget(count_);
  column->addWidget(actionRow_);

  connect(upload_, &QPushButton::clicked, this, [this] { chooseUploads(); });
  connect(open_, &QPushButton::clicked, this, [this] { openSelected(); });
  connect(download_, &QPushButton::clicked, this, [this] { (void)sftp_.download(); });
  // New Folder and Rename only emit signals, leaving their prompts to the screen; Delete and
  // Download go straight to the model.
  connect(newFolder_, &QPushButton::clicked, this, [this] { emit newFolderRequested(); });
  connect(rename_, &QPushButton::clicked, this, [this] { renameSelected(); });
  connect(delete_, &QPushButton::clicked, this, [this] { sftp_.deleteSelection(); });
}

// Where downloads go, and the link that changes it.
void SFTPBrowser::buildFooter(QVBoxLayout* column) {
  auto* footer = new QHBoxLayout;
  footer_ = new WrappingLabel(QString(), this);
  footer_->setObjectName(QStringLiteral("downloadsFooter"));
  // Plain text keeps any markup-like characters in a folder path from being read as rich text.
  footer_->setTextFormat(Qt::PlainText);
  Theme::style(footer_, TextStyle::caption, true);
  footer->addWidget(footer_, 1);
  auto* choose = new LinkButton(QStringLiteral("Choose folder…"), this);
  choose->setObjectName(QStringLiteral("chooseFolderButton"));
  choose->setFont(Theme::font(TextStyle::caption));
  footer->addWidget(choose);
  column->addLayout(footer);
  connect(choose, &QPushButton::clicked, this, [this] { chooseDownloadFolder(); });
}

// This session's downloads (shown while there are any); its rows come from rebuildDownloads().
void SFTPBrowser::buildDownloadsCard(QVBoxLayout* column) {
  downloads_ = new Card(QStringLiteral("Downloaded in this session"), this);
  downloads_->setObjectName(QStringLiteral("downloadsCard"));
  column->addWidget(downloads_);
}

// Each published value of the model redraws the parts that show it.
void SFTPBrowser::followModel() {
  connect(&sftp_, &SFTPModel::isLoadingChanged, this, [this] {
    updateHeader();
    updateActions();
  });
  // The path field is rewritten only when the listing's path differs from shownPath_, so a refresh
  // of the same folder keeps what the user is typing; a listing that goes away clears the field.
  connect(&sftp_, &SFTPModel::listingChanged, this, [this] {
    const auto& listing = sftp_.listing();
    std::optional<std::string> path;
    if (listing) path = listing->path;
    if (path != shownPath_) {
      shownPath_ = path;
      setPathField(qs(path.value_or("")));
    }
    updateHeader();
    updateActions();
  });
  connect(&sftp_, &SFTPModel::shownFromMemoryChanged, this, [this] { updateHeader(); });
  connect(&sftp_, &SFTPModel::showHiddenChanged, this, [this] {
    updateHeader();
    updateActions();
  });
  connect(&sftp_, &SFTPModel::showPreviewChanged, this, [this] {
    updateHeader();
    updatePreview();
  });
  connect(&sftp_, &SFTPModel::selectionChanged, this, [this] { updateActions(); });
  connect(&sftp_, &SFTPModel::openingChanged, this, [this] { updateActions(); });
  connect(&sftp_, &SFTPModel::isDownloadingChanged, this, [this] { updateActions(); });
  connect(&sftp_, &SFTPModel::copiesChanged, this, [this] { rebuildCopies(); });
  connect(&sftp_, &SFTPModel::downloadFolderChanged, this, [this] { updateFooter(); });
  connect(&sftp_, &SFTPModel::downloadsChanged, this, [this] { rebuildDownloads(); });
}

// Leaves shownPath_ as it is, so the next listing of another path still overwrites the field.
void SFTPBrowser::setPathField(const QString& path) { path_->setText(path); }

void SFTPBrowser::updateHeader() {
  const auto& listing = sftp_.listing();
  const bool loading = sftp_.isLoading();
  // Up waits for loading to end and stays off at "/"; with no listing it stays on, matching
  // browserControls.
  up_->setEnabled(!loading && !(listing && listing->path == "/"));
  refresh_->setEnabled(!loading);
  // Refresh and the busy indicator swap places, so exactly one of them shows.
  refresh_->setVisible(!loading);
  refreshing_->setVisible(loading);
  const auto& remembered = sftp_.shownFromMemory();
  readAt_->setVisible(remembered.has_value());
  if (remembered) readAt_->setText(QStringLiteral("As read at ") + timeOfDay(*remembered));
  {
    // QSignalBlocker stops setChecked from emitting toggled, which would call setShowHidden back
    // into the model.
    const QSignalBlocker quiet(hidden_);
    hidden_->setChecked(sftp_.showHidden());
  }
  {
    const QSignalBlocker quiet(previewToggle_);
    previewToggle_->setChecked(sftp_.showPreview());
  }
  truncated_->setVisible(listing && listing->truncated);
}

void SFTPBrowser::updateActions() {
  const auto& listing = sftp_.listing();
  BrowserInputs inputs;
  inputs.isLoading = sftp_.isLoading();
  if (listing) inputs.path = listing->path;
  // Counts every selected name, hidden ones included, so it can exceed what the list shows.
  inputs.selected = sftp_.selection().size();
  inputs.opening = sftp_.opening().has_value();
  inputs.downloading = sftp_.isDownloading();
  const BrowserControls controls = browserControls(inputs);
  // While a request runs the whole bar waits.
  actionRow_->setEnabled(!inputs.isLoading);
  upload_->setEnabled(controls.upload);
  open_->setEnabled(controls.open);
  open_->setText(controls.openTitle);
  open_->setAccessibleName(controls.openTitle);
  download_->setEnabled(controls.download);
  download_->setText(controls.downloadTitle);
  download_->setAccessibleName(controls.downloadTitle);
  newFolder_->setEnabled(controls.newFolder);
  rename_->setEnabled(controls.rename);
  delete_->setEnabled(controls.remove);
  const std::size_t shown = sftp_.visibleEntries().size();
  // For example, 1 shown entry with none selected reads "1 item"; 12 shown with 3 selected reads
  // "12 items · 3 selected".
  QString count =
      QString::number(shown) + (shown == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
  if (!sftp_.selection().empty()) {
    count += QStringLiteral(" · ") + QString::number(sftp_.selection().size()) +
             QStringLiteral(" selected");
  }
  count_->setText(count);
}

void SFTPBrowser::updatePreview() {
  // Returns when the pane's presence already matches the model's switch; otherwise it removes or
  // adds the pane.
  if (sftp_.showPreview() == (preview_ != nullptr)) return;
  if (preview_) {
    // The pane's editing state goes with it; showing it again starts afresh.
    preview_->hide();
    // Deletion waits for the event loop; preview_ is cleared now, so the next call sees no pane.
    preview_->deleteLater();
    preview_ = nullptr;
    return;
  }
  preview_ = new PreviewPane(context_.model, sftp_, this);
  // Added after the table with no stretch and aligned to the top, so it sits to the table's right
  // and the table takes the spare width.
  contentRow_->addWidget(preview_, 0, Qt::AlignTop);
}

void SFTPBrowser::updateFooter() {
  footer_->setText(QStringLiteral("Downloads go to ") +
                   homeAbbreviated(sftp_.downloadFolder(), context_.model.layout().home) +
                   QStringLiteral(". Drop files on the list to upload them here."));
}

void SFTPBrowser::rebuildCopies() {
  // Every change rebuilds all rows from the model's list; the old rows are removed first.
  clearLayout(copies_->body());
  const auto changed = sftp_.changedCopies();
  copies_->setVisible(!changed.empty());
  for (const auto& copy : changed) {
    auto* row = new QWidget(copies_);
    row->setObjectName(QStringLiteral("copyRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* edited = makeSymbolLabel("pencil.circle.fill", shownName(copy.name), StateColor::orange,
                                   TextStyle::body, row);
    // The theme's pencil is a line drawing: it takes the row's orange.
    if (auto* icon = edited->findChild<QLabel*>(); icon && !icon->pixmap().isNull()) {
      const int side = QFontMetrics(Theme::font(TextStyle::body)).height();
      icon->setPixmap(tintedSymbol("pencil.circle.fill", StateColor::orange, side));
    }
    line->addWidget(edited);
    auto* folder = new ElidedLabel(shownName(copy.directory), row);
    Theme::style(folder, TextStyle::caption, true);
    line->addWidget(folder, 1);
    auto* send = makeButton(QStringLiteral("Upload changes…"), "uploadChangesButton", row);
    line->addWidget(send);
    auto* discard = makeButton(QStringLiteral("Discard"), "discardButton", row);
    line->addWidget(discard);
    // The copy is captured by value, so each row's buttons keep their own entry after the model's
    // list changes.
    connect(send, &QPushButton::clicked, this, [this, copy] { sftp_.uploadChanges(copy); });
    connect(discard, &QPushButton::clicked, this, [this, copy] { emit discardRequested(copy); });
    copies_->body()->addWidget(row);
  }
}

void SFTPBrowser::rebuildDownloads() {
  clearLayout(downloads_->body());
  const auto& outcomes = sftp_.downloads();
  downloads_->setVisible(!outcomes.empty());
  for (const auto& outcome : outcomes) {
    auto* row = new QWidget(downloads_);
    row->setObjectName(QStringLiteral("downloadRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // A download with a url succeeded; its shown name is the last path part, so "/a/b/report.txt"
    // shows "report.txt".
    if (outcome.url) {
      const QString file = qs(std::filesystem::path(*outcome.url).filename().string());
      line->addWidget(makeSymbolLabel("checkmark.circle", shownName(ss(file)), StateColor::green,
                                      TextStyle::body, row));
      auto* matches = new QLabel(QStringLiteral("size matches the server"), row);
      Theme::style(matches, TextStyle::caption, true);
      line->addWidget(matches);
      line->addStretch(1);
      auto* show = new LinkButton(QStringLiteral("Show"), row);
      show->setObjectName(QStringLiteral("showButton"));
      show->setToolTip(QStringLiteral("Show in Finder"));
      // Copied so the Show handler keeps the url after this loop's outcome goes away.
      const std::string url = *outcome.url;
      connect(show, &QPushButton::clicked, this,
              [this, url] { (void)context_.desktop.reveal(url); });
      line->addWidget(show);
    } else {
      // A missing or empty problem text shows as "failed".
      const QString problem = outcome.problem && !outcome.problem->empty()
                                  ? qs(*outcome.problem)
                                  : QStringLiteral("failed");
      line->addWidget(
          makeSymbolLabel("xmark.octagon", shownName(outcome.name) + QStringLiteral(": ") + problem,
                          StateColor::red, TextStyle::body, row),
          1);
    }
    downloads_->body()->addWidget(row);
  }
}

void SFTPBrowser::chooseUploads() {
  // The picker's callback may run after this browser is gone; the QPointer turns that case, like
  // an empty choice, into a no-op.
  QPointer<SFTPBrowser> self(this);
  Prompts::Picker picker;
  picker.choose = Prompts::Picker::Choose::filesAndFolders;
  picker.multiple = true;
  picker.confirmText = QStringLiteral("Review upload");
  context_.prompts.choose(this, picker, [self](std::vector<std::string> chosen) {
    if (!self || chosen.empty()) return;
    (void)self->sftp_.upload(chosen);
  });
}

void SFTPBrowser::chooseDownloadFolder() {
  QPointer<SFTPBrowser> self(this);
  context_.prompts.chooseFolder(this, QString(), QStringLiteral("Download here"),
                                [self](std::optional<std::string> folder) {
                                  // No folder means the prompt was dismissed; the download folder
                                  // stays as it was.
                                  if (!self || !folder) return;
                                  self->sftp_.setDownloadFolder(*folder);
                                });
}

// Acts on the first selected entry only; browserControls enables Open just for one selected name,
// but this method can also be called directly.
void SFTPBrowser::openSelected() {
  const auto selected = sftp_.selectedEntries();
  if (selected.empty()) return;
  (void)sftp_.activate(selected.front());
}

void SFTPBrowser::renameSelected() {
  // Like openSelected, uses the first selected entry and does nothing when nothing is selected.
  const auto selected = sftp_.selectedEntries();
  if (selected.empty()) return;
  emit renameRequested(selected.front());
}

}  // namespace benchloft
