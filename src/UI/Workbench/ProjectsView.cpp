/*
 * A screen for inspected project folders: an empty state until one exists, then a list of folders
 * beside a scrollable detail of one. The model owns the reports and the selection; projectsChanged
 * rebuilds rows and detail, and selectedProjectChanged reselects the row and rebuilds the detail.
 * The detail is rebuilt from scratch each time, keeping the scroll position only when the same
 * folder is shown again. Its buttons hand work back to the model: re-inspect, review a switch,
 * forget a folder, or open the Installed section on one installation.
 */
#include "UI/Workbench/ProjectsView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Core/Text.h"
#include "Inventory/MachineWording.h"
#include "Inventory/ToolCatalog.h"
#include "UI/Kit/DiagnosticsKit.h"

namespace benchloft {

using diagnostics::RowListView;
using diagnostics::RowsModel;
using diagnostics::SymbolLabel;
using Theme::TextStyle;

namespace {

struct Look {
  std::string_view text;
  StateColor color;
};

// Missing and mismatch share the orange colour; the return after the switch covers a value outside
// the listed enumerators.
Look stateLook(RequirementStatus::State state) {
  switch (state) {
    case RequirementStatus::State::satisfied:
      return {"Satisfied", StateColor::green};
    case RequirementStatus::State::mismatch:
      return {"Mismatch", StateColor::orange};
    case RequirementStatus::State::missing:
      return {"Missing", StateColor::orange};
    case RequirementStatus::State::unknown:
      return {"Not verifiable", StateColor::gray};
  }
  return {"Not verifiable", StateColor::gray};
}

// Pins are purple, every other kind blue.
StateColor kindColor(ProjectRequirement::Kind kind) {
  return kind == ProjectRequirement::Kind::pin ? StateColor::purple : StateColor::blue;
}

// The list row's three-way readiness symbol.
std::pair<std::string_view, StateColor> readiness(const ProjectReport& report) {
  // Not ready but with something to show (a requirement status or an environment problem) is
  // orange; a report that is not ready and has neither gets the neutral question mark.
  if (report.isReady()) return {"checkmark.circle.fill", StateColor::green};
  if (!report.statuses.empty() || report.environmentProblem) {
    return {"exclamationmark.triangle.fill", StateColor::orange};
  }
  return {"questionmark.circle", StateColor::secondary};
}

// The callout font made demibold, used for the headings inside a requirement card.
QLabel* subheading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont f = Theme::font(TextStyle::callout);
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  return label;
}

}  // namespace

// An id the catalog does not know is shown as the raw id.
std::string ProjectsView::toolName(const std::string& toolID) {
  const ToolDefinition* tool = ToolCatalog::tool(toolID);
  return tool ? tool->name : toolID;
}

ProjectsView::ProjectsView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Projects"),
           QStringLiteral("Open a repository and see whether it is ready to work. Nothing inside "
                          "it is executed."),
           parent),
      model_(context.model) {
  auto* inspect =
      diagnostics::prominentButton(QStringLiteral("Inspect a folder…"), "inspectFolder", this);
  // NativeText renders the shortcut as the platform writes it, so the tooltip matches the key the
  // user presses.
  const QKeySequence shortcut(Qt::CTRL | Qt::Key_O);
  inspect->setShortcut(shortcut);
  inspect->setToolTip(QStringLiteral("Inspect a folder… (") +
                      shortcut.toString(QKeySequence::NativeText) + QStringLiteral(")"));
  actions()->addWidget(inspect);
  connect(inspect, &QPushButton::clicked, this, [this] { model_.chooseProjectFolder(); });

  // Index 0 is the empty state, index 1 the split view; refresh picks between them by whether any
  // project exists.
  stack_ = new QStackedWidget(this);
  auto* empty = new EmptyState(
      "folder.badge.gearshape", QStringLiteral("No project inspected yet"),
      qs("Benchloft reads .nvmrc, .node-version, .python-version, .tool-versions, mise.toml, "
         "package.json, composer.json and pyproject.toml, then compares them with what resolves "
         "on " +
         MachineWording::current().thisMachine() + "."),
      stack_);
  empty->setObjectName(QStringLiteral("projectsEmpty"));
  stack_->addWidget(empty);

  list_ = new RowListView(stack_);
  list_->setObjectName(QStringLiteral("projectsList"));
  list_->setAccessibleName(QStringLiteral("Projects"));
  rows_ = new RowsModel(list_);
  list_->setModel(rows_);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &RowListView::picked, this, [this](const QString& path) {
    // An empty path (no row picked) clears the model's selection.
    model_.setSelectedProject(path.isEmpty() ? std::nullopt : std::optional<std::string>(ss(path)));
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right-click outside any row opens no menu.
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("projectMenu"));
    // The menu deletes itself once closed, so a new one each time does not pile up under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(QStringLiteral("Remove from list"));
    remove->setObjectName(QStringLiteral("removeProject"));
    connect(remove, &QAction::triggered, this,
            [this, path = ss(index.data(diagnostics::IdRole).toString())] {
              model_.forgetProject(path);
            });
    menu->popup(list_->viewport()->mapToGlobal(at));
  });

  detailScroll_ = diagnostics::detailScroll(stack_, &detail_, QStringLiteral("Project"));
  detailScroll_->widget()->setObjectName(QStringLiteral("projectDetail"));
  stack_->addWidget(diagnostics::splitView(list_, detailScroll_, 240, 280, 440, stack_));
  content()->addWidget(stack_, 1);

  connect(&model_, &AppModel::projectsChanged, this, [this] { refresh(); });
  connect(&model_, &AppModel::selectedProjectChanged, this, [this] {
    list_->selectId(model_.selectedProject() ? qs(*model_.selectedProject()) : QString());
    showDetail();
  });
  refresh();
}

// Falls back to the first project when nothing is selected or the selected path is not in the
// list; null only when there are no projects. The detail may therefore show a project while the
// list has no row selected.
const ProjectReport* ProjectsView::shownProject() const {
  const auto& projects = model_.projects();
  if (projects.empty()) return nullptr;
  if (const auto& selected = model_.selectedProject()) {
    for (const auto& report : projects) {
      if (report.path == *selected) return &report;
    }
  }
  return &projects.front();
}

// Rows follow the model's order and use the folder path as their id, which selection and the
// context menu read back.
void ProjectsView::refresh() {
  const auto& projects = model_.projects();
  stack_->setCurrentIndex(projects.empty() ? 0 : 1);
  std::vector<RowsModel::Row> rows;
  rows.reserve(projects.size());
  for (const auto& report : projects) {
    const auto [symbol, color] = readiness(report);
    RowsModel::Row row;
    row.id = qs(report.path);
    row.title = qs(report.name);
    row.caption = qs(report.headline());
    row.symbolName = qs(symbol);
    row.symbolColor = color;
    row.symbol = diagnostics::symbolPixmap(symbol, color, 18);
    rows.push_back(std::move(row));
  }
  rows_->setRows(std::move(rows));
  // The rows were just replaced, so the selection is set again from the model.
  list_->selectId(model_.selectedProject() ? qs(*model_.selectedProject()) : QString());
  showDetail();
}

// The scroll position is kept only when the same folder is shown again: re-inspecting the shown
// folder stays in place, switching to another starts at the top. It is read before clearLayout
// empties the pane.
void ProjectsView::showDetail() {
  const ProjectReport* report = shownProject();
  const bool same = report && report->path == detailPath_;
  const int scrolled = same ? detailScroll_->verticalScrollBar()->value() : 0;
  clearLayout(detail_);
  // Empty when nothing is shown, so the next report never counts as the same.
  detailPath_ = report ? report->path : std::string();
  if (!report) return;
  buildDetail(*report);
  detailScroll_->verticalScrollBar()->setValue(scrolled);
}

// The installation is chosen before the section changes, so the Installed screen is switched to
// with that installation already selected.
void ProjectsView::openInstallation(const std::string& id) {
  model_.setSelectedInstallationID(id);
  model_.setSection(AppSection::installed);
}

void ProjectsView::buildDetail(const ProjectReport& report) {
  QWidget* pane = detailScroll_->widget();

  auto* heading = new QHBoxLayout;
  heading->setSpacing(10);
  auto* name = new QLabel(qs(report.name), pane);
  name->setObjectName(QStringLiteral("projectName"));
  name->setTextFormat(Qt::PlainText);
  Theme::style(name, TextStyle::title2);
  heading->addWidget(name);
  const bool ready = report.isReady();
  auto* verdict = new Badge(qs(report.headline()),
                            ready ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                            ready ? StateColor::green : StateColor::orange, pane);
  verdict->setObjectName(QStringLiteral("projectHeadline"));
  heading->addWidget(verdict);
  heading->addStretch(1);
  auto* reinspect = diagnostics::plainButton(QStringLiteral("Re-inspect"), "reinspect", pane);
  // The path is captured by value, so the button re-inspects the folder it was built for; the
  // result is not used here.
  connect(reinspect, &QPushButton::clicked, this,
          [this, path = report.path] { (void)model_.inspectProject(path, true); });
  heading->addWidget(reinspect);
  detail_->addLayout(heading);

  auto* folder = new Field(&model_, QStringLiteral("Folder"), qs(report.path), true, true, pane);
  folder->setObjectName(QStringLiteral("projectFolder"));
  detail_->addWidget(folder);
  auto* files = new Field(&model_, QStringLiteral("Files read"),
                          report.filesRead.empty()
                              ? QStringLiteral("None of the known declaration files exist here")
                              : qs(join(report.filesRead, ", ")),
                          false, false, pane);
  files->setObjectName(QStringLiteral("projectFiles"));
  detail_->addWidget(files);

  // One card per requirement status, in the report's order.
  for (const auto& status : report.statuses)
    detail_->addWidget(requirementCard(status, report, pane));

  // Shown for a Python project even when no environment was found, and for any report that has
  // one; a problem outranks the "present" line.
  if (report.isPythonProject || report.environment) {
    auto* card = new Card(QStringLiteral("Virtual environment"), pane);
    card->setObjectName(QStringLiteral("environmentCard"));
    if (report.environment) {
      card->body()->addWidget(new Field(&model_, QStringLiteral("Location"),
                                        qs(report.environment->root), false, true, card));
      card->body()->addWidget(new Field(&model_, QStringLiteral("Python"),
                                        qs(report.environment->version.value_or("Unknown")), false,
                                        false, card));
    }
    SymbolLabel* state =
        report.environmentProblem
            ? new SymbolLabel("exclamationmark.triangle.fill", qs(*report.environmentProblem),
                              StateColor::orange, TextStyle::body, true, card)
            : new SymbolLabel("checkmark.circle",
                              QStringLiteral("Present and its interpreter exists."),
                              StateColor::green, TextStyle::body, true, card);
    state->setObjectName(QStringLiteral("environmentState"));
    card->body()->addWidget(state);
    detail_->addWidget(card);
  }

  if (!report.notes.empty()) {
    auto* card = new Card(QStringLiteral("Notes"), pane);
    card->setObjectName(QStringLiteral("notesCard"));
    card->body()->addWidget(new Bullets(report.notes, "circle.fill", StateColor::secondary, card));
    detail_->addWidget(card);
  }
  detail_->addStretch(1);
}

// Builds one requirement's card: title, kind and state badges, source file, note and explanation,
// then optional links and switch choices.
QWidget* ProjectsView::requirementCard(const RequirementStatus& status, const ProjectReport& report,
                                       QWidget* parent) {
  const ProjectRequirement& requirement = status.requirement;
  auto* card = new Card(QString(), parent);
  card->setObjectName(QStringLiteral("requirementCard"));
  card->setAccessibleName(qs(requirement.id()));

  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  auto* title = new QLabel(qs(toolName(requirement.toolID) + " " + requirement.spec), card);
  title->setObjectName(QStringLiteral("requirementTitle"));
  title->setTextFormat(Qt::PlainText);
  Theme::style(title, TextStyle::headline);
  heading->addWidget(title);
  auto* kind = new Badge(qs(toString(requirement.kind)), {}, kindColor(requirement.kind), card);
  kind->setObjectName(QStringLiteral("kindBadge"));
  heading->addWidget(kind);
  const auto state = stateLook(status.state);
  auto* stateBadge = new Badge(qs(state.text), {}, state.color, card);
  stateBadge->setObjectName(QStringLiteral("requirementState"));
  heading->addWidget(stateBadge);
  heading->addStretch(1);
  auto* file = new QLabel(qs(requirement.file), card);
  file->setObjectName(QStringLiteral("requirementFile"));
  file->setTextFormat(Qt::PlainText);
  Theme::style(file, TextStyle::monospacedCaption, true);
  heading->addWidget(file);
  card->body()->addLayout(heading);

  card->body()->addWidget(makeText(qs(requirement.note), TextStyle::callout, true, card));
  auto* explanation = makeText(qs(status.explanation), TextStyle::body, false, card);
  explanation->setObjectName(QStringLiteral("requirementExplanation"));
  card->body()->addWidget(explanation);

  // The link appears only when the status names the installation that resolves.
  if (status.resolvedInstallationID) {
    auto* open = diagnostics::linkButton(QStringLiteral("Open the installation that resolves"),
                                         "openResolved", card);
    connect(open, &QPushButton::clicked, this,
            [this, id = *status.resolvedInstallationID] { openInstallation(id); });
    auto* row = new QHBoxLayout;
    row->addWidget(open);
    row->addStretch(1);
    card->body()->addLayout(row);
  }

  // Hidden once satisfied. Names and ids pair by index, and only as many rows as the shorter list
  // are made: three names and two ids give two rows.
  if (!status.matchingInstalled.empty() && status.state != RequirementStatus::State::satisfied) {
    card->body()->addWidget(subheading(QStringLiteral("Installed versions that satisfy it"), card));
    const std::size_t count =
        std::min(status.matchingInstalled.size(), status.matchingInstallationIDs.size());
    for (std::size_t i = 0; i < count; ++i) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* text =
          new ElidedLabel(qs(status.matchingInstalled[i]), TextStyle::monospacedCaption, card);
      text->setObjectName(QStringLiteral("satisfyingInstallation"));
      row->addWidget(text, 1);
      auto* open = diagnostics::linkButton(QStringLiteral("Open"), "openSatisfying", card);
      open->setAccessibleName(qs("Open " + status.matchingInstalled[i]));
      connect(open, &QPushButton::clicked, this,
              [this, id = status.matchingInstallationIDs[i]] { openInstallation(id); });
      row->addWidget(open);
      card->body()->addLayout(row);
    }
  }

  if (!status.switchOptions.empty()) {
    card->body()->addWidget(subheading(QStringLiteral("Switch for this project only"), card));
    for (const auto& option : status.switchOptions) {
      auto* row = new QHBoxLayout;
      row->setSpacing(10);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      auto* summary = makeText(qs(option.summary), TextStyle::body, false, card);
      summary->setObjectName(QStringLiteral("switchSummary"));
      texts->addWidget(summary);
      // The unavailable reason is shown whenever it is non-empty, independent of whether the
      // option is available.
      if (!option.unavailableReason.empty()) {
        auto* reason = makeText(qs(option.unavailableReason), TextStyle::callout, true, card);
        reason->setObjectName(QStringLiteral("switchReason"));
        texts->addWidget(reason);
      }
      row->addLayout(texts, 1);
      // Only available options get a review button; unavailable ones show their text alone.
      if (option.available) {
        auto* review =
            diagnostics::plainButton(QStringLiteral("Review switch…"), "reviewSwitch", card);
        review->setAccessibleName(qs("Review switch: " + option.summary));
        // Option, status and path are copied into the handler, so the review uses the values the
        // card was built from.
        connect(review, &QPushButton::clicked, this, [this, option, status, path = report.path] {
          (void)model_.reviewSwitch(option, status, path);
        });
        row->addWidget(review, 0, Qt::AlignTop);
      }
      card->body()->addLayout(row);
    }
  }
  return card;
}

// Factory for the screen list; the view is parented to `parent`.
QWidget* makeProjectsScreen(const ScreenContext& context, QWidget* parent) {
  return new ProjectsView(context, parent);
}

}  // namespace benchloft
