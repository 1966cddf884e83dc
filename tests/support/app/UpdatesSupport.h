#pragma once

// Shared pieces of the updates, batch, Discover and collections screen tests.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "GuiSupport.h"
#include "Managers/OperationPlan.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Tour/Snapshots.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft::testing {

// The texts a widget tree shows now (labels, buttons, list rows), in a stable order.
inline std::vector<std::string> shownTexts(QWidget* root) {
  return SnapshotTour::visibleContents(root).texts;
}

inline bool shows(QWidget* root, const std::string& text) {
  const auto texts = shownTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The visible child with that object name whose text is `text`, or null.
template <typename T = QAbstractButton>
T* findShown(QWidget* root, const char* objectName) {
  for (T* candidate : root->findChildren<T*>(QString::fromUtf8(objectName))) {
    if (candidate->isVisibleTo(root->window())) return candidate;
  }
  return nullptr;
}

// Focusable, enabled widgets shown under `root` that have no accessible name (the
// viewports of scroll areas aside), as "Class objectName".
inline std::vector<std::string> unnamedFocusable(QWidget* root) {
  std::vector<std::string> out;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
    if (!widget->isEnabled()) continue;
    if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) continue;
    if (widget->accessibleName().isEmpty()) {
      out.push_back(std::string(widget->metaObject()->className()) + " " +
                    widget->objectName().toStdString());
    }
  }
  return out;
}

// A plan whose one shell step gets the target file's path as $1; the file verifier reads the
// file before and after, so the coordinator revalidates and verifies it for real.
inline OperationPlan filePlan(const std::filesystem::path& file, const std::string& script,
                              const std::string& name) {
  OperationPlan plan;
  plan.kind = OperationPlan::Kind::install;
  plan.title = "Write " + name;
  plan.managerName = "Test files";
  plan.scope = "This test's folder";
  plan.target = file.string();
  plan.effects = {"Writes " + file.filename().string() + "."};
  plan.warnings = {"Only for tests."};
  Command command;
  command.executable = "/bin/sh";
  command.arguments = {"-c", script, "sh", file.string()};
  command.timeout = 60;
  plan.steps.push_back(PlanStep::command(command, ""));
  plan.subject.managerID = "file";
  plan.subject.name = name;
  plan.subject.location = file.string();
  plan.fingerprint = FileVerifier().fingerprint(plan.subject);
  return plan;
}

inline BatchEntry entryOf(OperationPlan plan) {
  BatchEntry entry;
  entry.id = plan.subject.name;
  entry.title = plan.title;
  entry.plan = std::move(plan);
  return entry;
}

}  // namespace benchloft::testing
