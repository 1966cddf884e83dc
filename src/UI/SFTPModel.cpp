/*
 * Loads the saved servers and the last folder shown per server address from the data store, then
 * removes leftover working copies. `setServers` announces and saves each new server list.
 * `finished` returns a future that is already complete.
 */
#include "UI/SFTPModel.h"

#include <QFuture>

namespace benchloft {

SFTPModel::SFTPModel(SFTPClient client, std::shared_ptr<SecretStoring> secrets,
                     std::shared_ptr<SFTPSecretBox> box, std::shared_ptr<DataStore> store,
                     bool isSandbox, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      secrets_(std::move(secrets)),
      box_(std::move(box)),
      store_(std::move(store)),
      isSandbox_(isSandbox) {
  // A document that is absent or fails to load leaves the list empty rather than failing
  // construction.
  if (auto servers = store_->load<std::vector<SFTPServer>>(kServersDocument)) {
    servers_ = std::move(*servers);
  }
  if (auto paths = store_->load<std::map<std::string, std::string>>(kLastPathsDocument)) {
    lastPaths_ = std::move(*paths);
  }
  // Working copies belong to one session: a copy left by an earlier run may be stale.
  client_.clearWorkingCopies(std::nullopt);
}

void SFTPModel::setServers(std::vector<SFTPServer> servers) {
  servers_ = std::move(servers);
  // Listeners are told before the save, so they see the new list even if saving fails; an
  // unchanged list is still written again.
  emit serversChanged();
  store_->save(servers_, kServersDocument);
}

QFuture<void> SFTPModel::finished(const OperationPlan&, const OperationRecord&) {
  // Callers that wait on this future continue at once.
  return QtFuture::makeReadyFuture();
}

}  // namespace benchloft
