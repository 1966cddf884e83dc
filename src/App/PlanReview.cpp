#include "App/PlanReview.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "Core/Redactor.h"

namespace benchloft {

namespace {

// Text kept beyond what is shown, so that a secret's name that scrolled out of the shown part
// still masks the value that follows it.
constexpr std::size_t kRawSlackBytes = 8192;

// Cuts at a line start where one is near, so the redactor sees whole lines.
std::string keepTail(std::string text, std::size_t keepBytes) {
  if (text.size() <= keepBytes) return text;
  std::size_t from = text.size() - keepBytes;
  if (auto newline = text.find('\n', from);
      newline != std::string::npos && newline + 1 < text.size()) {
    from = newline + 1;
  }
  // Never start inside a UTF-8 sequence.
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return text.substr(from);
}

}  // namespace

std::string lastCharacters(std::string_view text, std::size_t count) {
  if (text.size() <= count) return std::string(text);  // never more characters than bytes
  const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
  finder.toEnd();
  std::size_t taken = 0;
  qsizetype position = whole.size();
  while (taken < count) {
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous < 0) {
      position = 0;
      break;
    }
    position = previous;
    ++taken;
  }
  if (position == 0) return std::string(text);
  return whole.mid(position).toStdString();
}

PlanReview::PlanReview(OperationPlan plan, Planner regenerate, std::string home, QObject* parent)
    : QObject(parent),
      plan_(std::move(plan)),
      regenerate_(std::move(regenerate)),
      home_(std::move(home)) {}

void PlanReview::setPlan(OperationPlan plan) {
  plan_ = std::move(plan);
  emit planChanged();
}

void PlanReview::setPhase(Phase phase) {
  if (phase_ == phase) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void PlanReview::setIsRegenerating(bool value) {
  if (isRegenerating_ == value) return;
  isRegenerating_ = value;
  emit isRegeneratingChanged();
}

void PlanReview::appendOutput(std::string_view piece) {
  if (piece.empty()) return;
  raw_.append(piece);
  // A character is at most a few code points of at most 4 bytes; keep generously more than the
  // shown part plus the slack.
  raw_ = keepTail(std::move(raw_), kOutputLimit * 4 + kRawSlackBytes);
  output_ = lastCharacters(Redactor::redact(raw_, home_), kOutputLimit);
  emit outputChanged();
}

void PlanReview::clearOutput() {
  raw_.clear();
  if (output_.empty()) return;
  output_.clear();
  emit outputChanged();
}

}  // namespace benchloft
