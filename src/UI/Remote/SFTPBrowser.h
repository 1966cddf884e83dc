#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <string>

#include "App/SFTPModel.h"
#include "UI/Kit/ScreenContext.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace benchloft {

class BusyIndicator;
class Card;
class PreviewPane;
class SFTPFileTable;

// What the browser's buttons depend on.
struct BrowserInputs {
  bool isLoading = false;
  std::optional<std::string> path;  // of the shown listing
  std::size_t selected = 0;         // names in the selection, hidden ones included
  bool opening = false;
  bool downloading = false;
};

// Which of the browser's buttons can be pressed, and the two titles that follow the work.
struct BrowserControls {
  bool up = false;
  bool refresh = false;
  bool upload = false;
  bool open = false;
  bool download = false;
  bool newFolder = false;
  bool rename = false;
  bool remove = false;
  QString openTitle;
  QString downloadTitle;
  bool operator==(const BrowserControls&) const = default;
};

// The one place the enabled states are decided.
[[nodiscard]] BrowserControls browserControls(const BrowserInputs& inputs);

// The connected server's folder: the path bar, the edited copies, the file table beside the
// preview, the action bar, where downloads go and what was downloaded. Every change on the
// server goes through the model's reviewed plans; the prompts it needs are the screen's.
class SFTPBrowser final : public QWidget {
  Q_OBJECT
 public:
  explicit SFTPBrowser(const ScreenContext& context, QWidget* parent = nullptr);

  [[nodiscard]] SFTPFileTable* table() const { return table_; }
  [[nodiscard]] PreviewPane* preview() const { return preview_; }
  [[nodiscard]] QLineEdit* pathField() const { return path_; }
  void setPathField(const QString& path);

  // The buttons' actions (the same as a click).
  void chooseUploads();
  void chooseDownloadFolder();
  void openSelected();
  void renameSelected();

 signals:
  void newFolderRequested();
  void renameRequested(const benchloft::RemoteEntry& entry);
  void discardRequested(const benchloft::WorkingCopy& copy);

 private:
  // The constructor's sections, top to bottom.
  void buildPathBar(QVBoxLayout* column);
  void buildCopiesCard(QVBoxLayout* column);
  void buildContent(QVBoxLayout* column);
  void buildActionBar(QVBoxLayout* column);
  void buildFooter(QVBoxLayout* column);
  void buildDownloadsCard(QVBoxLayout* column);
  void followModel();

  void updateHeader();
  void updateActions();
  void updatePreview();
  void updateFooter();
  void rebuildCopies();
  void rebuildDownloads();

  ScreenContext context_;
  SFTPModel& sftp_;
  std::optional<std::string> shownPath_;

  QToolButton* up_ = nullptr;
  QLineEdit* path_ = nullptr;
  QToolButton* refresh_ = nullptr;
  BusyIndicator* refreshing_ = nullptr;
  QLabel* readAt_ = nullptr;
  QCheckBox* hidden_ = nullptr;
  QToolButton* previewToggle_ = nullptr;
  Card* copies_ = nullptr;
  QHBoxLayout* contentRow_ = nullptr;
  SFTPFileTable* table_ = nullptr;
  PreviewPane* preview_ = nullptr;
  QWidget* truncated_ = nullptr;
  QWidget* actionRow_ = nullptr;
  QPushButton* upload_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* download_ = nullptr;
  QPushButton* newFolder_ = nullptr;
  QPushButton* rename_ = nullptr;
  QPushButton* delete_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* footer_ = nullptr;
  Card* downloads_ = nullptr;
};

}  // namespace benchloft
