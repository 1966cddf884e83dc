#pragma once

#include <QFrame>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QString>
#include <optional>
#include <string>

#include "App/SFTPModel.h"

class QLabel;
class QPdfDocument;
class QPushButton;
class QVBoxLayout;

namespace benchloft {

class AppModel;
class BusyIndicator;
class ElidedLabel;

// The plain-text editor of a text preview. Its text is exchanged exactly: the paragraphs the
// editor holds are joined with the file's own line ending, and the shown text is replaced
// only when it differs, so the cursor and the undo history survive updates caused by typing.
class CodeText final : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CodeText(QWidget* parent = nullptr);
  // Shows `text` unless it is what the editor already holds.
  void setBoundText(const QString& text);
  // The text as edited, with the line ending of the text last bound.
  [[nodiscard]] QString text() const;
  void setEditable(bool editable);
  // The border: the accent while editing, a muted line otherwise.
  void setHighlighted(bool highlighted);

  // Whether the editor gives `text` back unchanged: it keeps one kind of line ending only
  // (LF, or CRLF throughout) and no paragraph separator.
  [[nodiscard]] static bool keepsExactly(const QString& text);

 signals:
  void edited(const QString& text);

 private:
  QString ending_ = QStringLiteral("\n");
};

// A picture scaled to fit the space it is given, its proportions kept, centred.
class ImageView final : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  [[nodiscard]] const QImage& image() const { return image_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// The pages of a PDF one under another, each fitted to the width and drawn on white as it
// comes into view. (Qt's own PDF view leaks its render thread and its scroller with every view
// made, so the pages are drawn here from the document.)
class PdfPages final : public QScrollArea {
  Q_OBJECT
 public:
  explicit PdfPages(QWidget* parent = nullptr);
  // Shows the file; one that cannot be read as a PDF leaves the view empty.
  void load(const QString& path);
  [[nodiscard]] QPdfDocument* document() const { return document_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Column;
  void layoutPages();

  QPdfDocument* document_;
  Column* column_;
};

// The preview of the one selected remote file: its name and facts, then its content as text
// (editable through its working copy, sent back only through a reviewed upload), an image, a
// PDF, a note or the fetching line. It fetches nothing itself.
class PreviewPane final : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 320;
  static constexpr int kMinimumHeight = 300;
  static constexpr int kHeight = 380;

  PreviewPane(AppModel& model, SFTPModel& sftp, QWidget* parent = nullptr);

  [[nodiscard]] bool isEditing() const { return editing_; }
  [[nodiscard]] const QString& draft() const { return draft_; }
  [[nodiscard]] CodeText* editor() const { return editor_; }
  [[nodiscard]] ImageView* imageView() const { return image_; }
  [[nodiscard]] PdfPages* pdfPages() const { return pdf_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void previewChanged();
  void render();
  void showImage(const std::string& url);
  void showPdf(const std::string& url);
  void edit();
  void cancelEditing();
  void reviewUpload();

  AppModel& model_;
  SFTPModel& sftp_;
  std::optional<RemotePreview> shown_;
  QString previewText_;
  QString draft_;
  bool editing_ = false;
  bool keepsText_ = true;
  std::string imageURL_;
  std::string pdfURL_;

  QWidget* placeholder_ = nullptr;
  QLabel* selectLine_ = nullptr;
  QWidget* header_ = nullptr;
  ElidedLabel* name_ = nullptr;
  QLabel* facts_ = nullptr;
  QWidget* note_ = nullptr;
  QLabel* noteText_ = nullptr;
  QWidget* loading_ = nullptr;
  ImageView* image_ = nullptr;
  QLabel* imageSize_ = nullptr;
  QWidget* imageFailed_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  PdfPages* pdf_ = nullptr;
  CodeText* editor_ = nullptr;
  QWidget* editRow_ = nullptr;
  QPushButton* edit_ = nullptr;
  QLabel* changed_ = nullptr;
  QPushButton* review_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace benchloft
