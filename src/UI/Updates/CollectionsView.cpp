/*
 * Shows the tool collections as a list beside a detail pane of each member's installed state, and
 * plans the missing members as one Homebrew batch. The list model counts missing required members
 * per collection from the inventory snapshot, and the delegate paints each row as a name, a
 * caption and a check mark when complete. The chosen collection lives in AppModel: list clicks
 * write it there, and its change signal moves the highlight and rebuilds the detail, as snapshot
 * changes also do. Preparing plans each missing member through runForScreen, then opens the plans
 * as one BatchSession, held until its sheet closes.
 */
#include "UI/Updates/CollectionsView.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "App/ScreenWork.h"
#include "UI/Kit/BatchSheet.h"
#include "UI/Kit/Controls.h"
#include "UI/Kit/ViewKit.h"

namespace benchloft {

using Theme::TextStyle;

namespace {

// Inset of row text and check mark from the row's left and right edges, in pixels.
constexpr int kMargin = 10;

// The model's snapshot as a pointer, null when no scan result exists, so the static helpers can
// take an optional inventory.
const InventorySnapshot* snapshotOf(const AppModel& model) {
  return model.snapshot() ? &*model.snapshot() : nullptr;
}

// Caption for a row and part of its accessible text: 2 gives "2 required missing", and zero or
// less gives "Requirements present".
std::string countCaption(int requiredMissing) {
  if (requiredMissing > 0) return std::to_string(requiredMissing) + " required missing";
  return "Requirements present";
}

}  // namespace

// --- list ---

CollectionsListModel::CollectionsListModel(QObject* parent) : QAbstractListModel(parent) {
  // Fills the counts at construction, so data() has a value for each row before any scan arrives.
  setSnapshot(nullptr);
}

// Recomputes the missing-required count of every collection in ToolCollection::all() order, so
// index i of the vector matches row i.
void CollectionsListModel::setSnapshot(const InventorySnapshot* snapshot) {
  requiredMissing_.clear();
  for (const auto& collection : ToolCollection::all()) {
    requiredMissing_.push_back(CollectionsView::requiredMissing(collection, snapshot));
  }
  // Only the row contents change; the row count comes from ToolCollection::all() and is not reset,
  // so one dataChanged over rows 0..n-1 repaints every row.
  if (!requiredMissing_.empty()) {
    emit dataChanged(index(0), index(static_cast<int>(requiredMissing_.size()) - 1));
  }
}

int CollectionsListModel::rowCount(const QModelIndex& parent) const {
  // Flat list: child indexes have no rows.
  return parent.isValid() ? 0 : static_cast<int>(ToolCollection::all().size());
}

// Linear search by id: the row of the first collection with this id, or nothing when no collection
// has it.
std::optional<int> CollectionsListModel::rowOf(const std::string& collectionID) const {
  const auto& all = ToolCollection::all();
  for (std::size_t row = 0; row < all.size(); ++row) {
    if (all[row].id == collectionID) return static_cast<int>(row);
  }
  return std::nullopt;
}

QVariant CollectionsListModel::data(const QModelIndex& index, int role) const {
  const auto& all = ToolCollection::all();
  // Invalid indexes and rows past the collection list answer nothing.
  if (!index.isValid() || index.row() >= static_cast<int>(all.size())) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const ToolCollection& collection = all[row];
  // A row without a computed count is treated as having 0 missing, which makes it complete.
  const int missing = row < requiredMissing_.size() ? requiredMissing_[row] : 0;
  switch (role) {
    case Qt::DisplayRole:
      return qs(collection.name);
    case Qt::AccessibleTextRole:
      return qs(collection.name + ", " + countCaption(missing));
    case CollectionIDRole:
      return qs(collection.id);
    case CaptionRole:
      return qs(countCaption(missing));
    // True only when no required member is missing; optional members never affect it.
    case CompleteRole:
      return missing == 0;
    default:
      return {};
  }
}

// --- delegate ---

QSize CollectionsRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Height is 7 px above the name, the name line, a 1 px gap, the caption line and 7 px below:
  // with line heights of 16 and 13 that is 14 + 16 + 1 + 13 = 44.
  const int name = QFontMetrics(Theme::font(TextStyle::body)).height();
  const int caption = QFontMetrics(Theme::font(TextStyle::caption)).height();
  return {200, 14 + name + 1 + caption};
}

void CollectionsRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  ListPainting::paintRowBackground(painter, option);
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  // Right edge of the text area; it moves left when a check mark takes the right end of the row.
  int right = option.rect.right() - kMargin;
  if (index.data(CollectionsListModel::CompleteRole).toBool()) {
    const int side = 16;
    // A 16 px square whose right edge sits on `right` (hence the +1), centred vertically in the
    // row.
    const QRect mark(right - side + 1, option.rect.center().y() - side / 2, side, side);
    painter->drawPixmap(mark,
                        symbolPixmap("checkmark.circle.fill",
                                     selected ? option.palette.color(QPalette::HighlightedText)
                                              : Theme::color(StateColor::green),
                                     side));
    // Text stops 8 px left of the mark.
    right = mark.left() - 8;
  }
  const int x = option.rect.left() + kMargin;
  // Never narrower than 10 px, so elidedText always gets a positive width on very narrow rows.
  const int width = std::max(10, right - x);
  const QFont nameFont = Theme::font(TextStyle::body);
  const QFont captionFont = Theme::font(TextStyle::caption);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics captionMetrics(captionFont);
  // Saves font and pen so the changes below don't carry over into painting of other rows.
  painter->save();
  // Matches the 7 px top padding counted in sizeHint.
  int y = option.rect.top() + 7;
  painter->setFont(nameFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : option.palette.color(QPalette::Text));
  painter->drawText(QRect(x, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
  y += nameMetrics.height() + 1;
  painter->setFont(captionFont);
  painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                           : Theme::secondaryText());
  painter->drawText(QRect(x, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(CollectionsListModel::CaptionRole).toString());
  painter->restore();
}

// --- page ---

CollectionsView::CollectionsView(const ScreenContext& context, QWidget* parent)
    : Page(QStringLiteral("Collections"),
           QStringLiteral("Prepare a stack in one review. Uses the same plans as single installs."),
           parent),
      context_(context),
      model_(context.model) {
  // The splitter holds the list on the left and the detail scroll area on the right; collapsing is
  // off so neither pane can be dragged to zero width.
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("collectionsSplit"));
  split->setChildrenCollapsible(false);
  list_ = new CollectionsListModel(this);
  view_ = new QListView(split);
  view_->setObjectName(QStringLiteral("collectionsList"));
  view_->setAccessibleName(QStringLiteral("Collections"));
  view_->setModel(list_);
  view_->setItemDelegate(new CollectionsRowDelegate(view_));
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setMouseTracking(true);
  view_->setMinimumWidth(220);
  right_ = new ContentScroll(split);
  right_->setObjectName(QStringLiteral("collectionDetail"));
  right_->setAccessibleName(QStringLiteral("Collection"));
  right_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  right_->setMinimumWidth(440);
  split->addWidget(view_);
  split->addWidget(right_);
  // On resize, extra width goes to the detail pane.
  split->setStretchFactor(1, 1);
  split->setSizes({250, 700});
  content()->addWidget(split, 1);

  // A list click stores the collection id in AppModel; the model's change signal then moves the
  // highlight and rebuilds the detail.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Ignores selection changes made by syncListSelection itself, which would otherwise write the
    // programmatic selection straight back into the model.
    if (syncing_) return;
    const QModelIndexList rows = view_->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) return;
    model_.setSelectedCollection(
        ss(rows.front().data(CollectionsListModel::CollectionIDRole).toString()));
  });
  connect(&model_, &AppModel::selectedCollectionChanged, this, [this] {
    syncListSelection();
    updateDetail();
  });
  // A new scan recounts the rows and redraws the detail, whose member rows show installed state.
  connect(&model_, &AppModel::snapshotChanged, this, [this] {
    list_->setSnapshot(snapshotOf(model_));
    updateDetail();
  });
  // Initial state in the same order the signals use: counts first, then highlight, then detail.
  list_->setSnapshot(snapshotOf(model_));
  syncListSelection();
  updateDetail();
}

// Unknown entry ids count as not installed, so a member absent from the catalog shows as missing.
bool CollectionsView::isInstalled(const std::string& entryID, const InventorySnapshot* snapshot) {
  const CatalogEntry* entry = DiscoverCatalog::entry(entryID);
  return entry && DiscoverCatalog::status(*entry, snapshot).has_value();
}

// Every member, required or optional, that isn't installed, in collection order; this list sizes
// the setup button and is what prepare() plans.
std::vector<ToolCollection::Member> CollectionsView::missing(const ToolCollection& collection,
                                                             const InventorySnapshot* snapshot) {
  std::vector<ToolCollection::Member> out;
  for (const auto& member : collection.members) {
    if (!isInstalled(member.entryID, snapshot)) out.push_back(member);
  }
  return out;
}

int CollectionsView::requiredMissing(const ToolCollection& collection,
                                     const InventorySnapshot* snapshot) {
  int count = 0;
  for (const auto& member : collection.members) {
    if (member.required && !isInstalled(member.entryID, snapshot)) ++count;
  }
  return count;
}

// The selected collection, or the first one when nothing is selected or the selected id matches
// none; null only when there are no collections.
const ToolCollection* CollectionsView::shown() const {
  const auto& all = ToolCollection::all();
  if (all.empty()) return nullptr;
  if (const auto& id = model_.selectedCollection()) {
    for (const auto& collection : all) {
      if (collection.id == *id) return &collection;
    }
  }
  return &all.front();
}

void CollectionsView::syncListSelection() {
  // Set for the whole update so the selectionChanged handler skips the signals this method causes.
  syncing_ = true;
  const auto& id = model_.selectedCollection();
  const auto row = id ? list_->rowOf(*id) : std::nullopt;
  if (row) {
    // Makes the row current and the only selected one.
    view_->selectionModel()->setCurrentIndex(list_->index(*row),
                                             QItemSelectionModel::ClearAndSelect);
  } else {
    // The first collection is shown, but nothing was chosen: no row is highlighted.
    view_->selectionModel()->clear();
  }
  syncing_ = false;
}

void CollectionsView::updateDetail() {
  const ToolCollection* collection = shown();
  // Removes the old detail from the scroll area; deleteLater defers deletion to the event loop,
  // which matters when a button inside that detail triggered the rebuild.
  QWidget* old = right_->takeWidget();
  if (old) old->deleteLater();
  // With no collections the pane stays empty.
  if (!collection) return;
  right_->setWidget(detail(*collection));
}

QWidget* CollectionsView::detail(const ToolCollection& collection) {
  // May be null; member status is then computed without an inventory.
  const InventorySnapshot* snapshot = snapshotOf(model_);
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignTop);

  auto* name = new QLabel(qs(collection.name), box);
  name->setObjectName(QStringLiteral("collectionName"));
  name->setTextFormat(Qt::PlainText);
  Theme::style(name, TextStyle::title2);
  column->addWidget(name);
  column->addWidget(makeText(qs(collection.summary), TextStyle::body, false, box));

  auto* requirements = new Card(QStringLiteral("Requirements"), box);
  requirements->setObjectName(QStringLiteral("requirementsCard"));
  for (const auto& member : collection.members) {
    const CatalogEntry* entry = DiscoverCatalog::entry(member.entryID);
    if (!entry) continue;  // still counted as missing
    const auto status = DiscoverCatalog::status(*entry, snapshot);
    auto* row = new QWidget(requirements);
    row->setObjectName(QStringLiteral("memberRow"));
    // Each row carries its entry id and installed state as dynamic properties, readable without
    // parsing the labels.
    row->setProperty("entryID", qs(member.entryID));
    row->setProperty("installed", status.has_value());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* mark = new QLabel(row);
    mark->setObjectName(QStringLiteral("memberMark"));
    mark->setPixmap(status ? symbolPixmap("checkmark.circle.fill", StateColor::green, 16)
                           : symbolPixmap("circle.dashed", StateColor::secondary, 16));
    mark->setAccessibleName(status ? QStringLiteral("Installed") : QStringLiteral("Missing"));
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* title = new QLabel(qs(entry->name), row);
    title->setTextFormat(Qt::PlainText);
    QFont medium = Theme::font(TextStyle::body);
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    heading->addWidget(title);
    heading->addWidget(member.required
                           ? new Badge(QStringLiteral("Required"), "", StateColor::brand, row)
                           : new Badge(QStringLiteral("Optional"), "", StateColor::gray, row));
    heading->addStretch(1);
    texts->addLayout(heading);
    texts->addWidget(makeText(qs(member.note), TextStyle::callout, true, row));
    // The installed caption appears only when the catalog reports a status, and shows that status
    // string as is.
    if (status) {
      auto* installed = makeText(qs("Installed: " + *status), TextStyle::caption, true, row);
      installed->setObjectName(QStringLiteral("memberInstalled"));
      texts->addWidget(installed);
    }
    line->addLayout(texts, 1);
    auto* details = new LinkButton(QStringLiteral("Details"), row);
    details->setObjectName(QStringLiteral("memberDetails"));
    details->setAccessibleName(QStringLiteral("Details of ") + qs(entry->name));
    // Only switches the app to the Discover section.
    connect(details, &QPushButton::clicked, this,
            [this] { model_.setSection(AppSection::discover); });
    line->addWidget(details, 0, Qt::AlignTop);
    requirements->body()->addWidget(row);
  }
  column->addWidget(requirements);

  // The missing members decide the footer: none gives the all-installed note, some with a Homebrew
  // prefix known gives the setup button, and without Homebrew only a notice is shown.
  const auto members = missing(collection, snapshot);
  if (members.empty()) {
    QWidget* done =
        makeSymbolLabel("checkmark.seal.fill",
                        QStringLiteral("Everything in this collection is already installed."),
                        StateColor::green, TextStyle::body, box);
    done->setObjectName(QStringLiteral("allInstalled"));
    column->addWidget(done);
  } else if (snapshot && !snapshot->brewPrefixes.empty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const std::size_t count = members.size();
    // Wording follows the count: 1 gives "Review setup of 1 missing item…" and 3 gives "Review
    // setup of 3 missing items…".
    auto* setup = new ProminentButton(QStringLiteral("Review setup of ") + QString::number(count) +
                                          QStringLiteral(" missing item") +
                                          (count == 1 ? QString() : QStringLiteral("s")) +
                                          QStringLiteral("\u2026"),
                                      box);
    setup->setObjectName(QStringLiteral("reviewSetup"));
    // While planning runs the button is disabled and a spinner sits beside it; prepare() redraws
    // the detail whenever the flag changes.
    setup->setEnabled(!preparing_);
    row->addWidget(setup);
    if (preparing_) {
      auto* busy = new BusyIndicator(box, 14);
      busy->setObjectName(QStringLiteral("setupPreparing"));
      row->addWidget(busy);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(makeText(QStringLiteral("Optional items are included; remove them in the "
                                              "review by cancelling and installing individually "
                                              "from Discover."),
                               TextStyle::caption, true, box));
    // Holds the id and the members as drawn, not the collection reference, and looks the
    // collection up again in ToolCollection::all() when clicked.
    connect(setup, &QPushButton::clicked, this, [this, id = collection.id, members] {
      for (const auto& candidate : ToolCollection::all()) {
        if (candidate.id == id) prepare(candidate, members);
      }
    });
  } else {
    QWidget* noBrew =
        makeSymbolLabel("exclamationmark.circle",
                        QStringLiteral("The missing items install through Homebrew, which was not "
                                       "found. Open each item in Discover for its guided options."),
                        std::nullopt, TextStyle::body, box);
    noBrew->setObjectName(QStringLiteral("noHomebrew"));
    column->addWidget(noBrew);
  }
  return box;
}

void CollectionsView::prepare(const ToolCollection& collection,
                              std::vector<ToolCollection::Member> members) {
  const InventorySnapshot* snapshot = snapshotOf(model_);
  // Does nothing without a snapshot or Homebrew prefix, while a plan is being prepared, or while
  // an earlier batch is still open, so each view has at most one preparation or batch at a time.
  if (!snapshot || snapshot->brewPrefixes.empty() || preparing_ || session_) return;
  // Redraws at once so the setup button disables and the spinner shows.
  preparing_ = true;
  updateDetail();
  struct Planned {
    std::vector<BatchEntry> entries;
    std::vector<std::string> problems;
  };
  (void)runForScreen(
      model_, this,
      [brew = model_.services().brew, prefix = snapshot->brewPrefixes.front(),
       members = std::move(members)](std::stop_token stop) {
        Planned out;
        for (const auto& member : members) {
          const CatalogEntry* entry = DiscoverCatalog::entry(member.entryID);
          const Recipe::Brew* recipe = nullptr;
          // Takes the entry's first Homebrew recipe; an unknown entry or one with only other
          // recipe kinds becomes a problem line instead of a plan.
          if (entry) {
            for (const auto& candidate : entry->recipes) {
              if ((recipe = candidate.asBrew())) break;
            }
          }
          if (!recipe) {
            out.problems.push_back(member.entryID + ": guided install only; open it in Discover.");
            continue;
          }
          // The stop token is passed on so planInstall can honour a stop request.
          auto plan = brew.planInstall(prefix, recipe->token, recipe->cask, stop);
          if (!plan) {
            // A failed plan also becomes a problem, worded with the entry's display name and the
            // failure message; the remaining members are still planned.
            out.problems.push_back(entry->name + ": " + plan.error().message);
            continue;
          }
          BatchEntry planned;
          planned.id = member.entryID;
          planned.title = plan->title;
          planned.plan = std::move(*plan);
          out.entries.push_back(std::move(planned));
        }
        return out;
      },
      [this, title = "Prepare " + collection.name + " environment"](Planned planned) {
        preparing_ = false;
        session_ = std::make_shared<BatchSession>(
            title, std::vector<UpdateItem>{}, std::vector<std::string>{},
            std::move(planned.entries), std::move(planned.problems));
        updateDetail();
        QPointer<CollectionsView> self(this);
        // The close callback drops the session so a new preparation is allowed; the QPointer makes
        // it a no-op if the view is already gone.
        openBatch(model_, session_, this, [self] {
          if (self) self->session_.reset();
        });
      });
}

// Builds the Collections screen for a ScreenContext.
QWidget* makeCollectionsScreen(const ScreenContext& context, QWidget* parent) {
  return new CollectionsView(context, parent);
}

}  // namespace benchloft
