#pragma once

#include <QFuture>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/SecretStoring.h"
#include "Core/Store.h"
#include "Remote/SFTPClient.h"
#include "Remote/SFTPSecrets.h"
#include "Remote/SFTPServer.h"
#include "UI/PlanReview.h"

namespace benchloft {

// The model behind the remote-files screen: the saved servers and the last folder shown per
// server address. Made once by the application model, which hands every remote plan it wants
// reviewed to the application's review flow through `review`.
class SFTPModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::vector<benchloft::SFTPServer> servers READ servers WRITE setServers NOTIFY
                 serversChanged)

 public:
  static constexpr std::string_view kServersDocument = "sftp-servers";
  static constexpr std::string_view kLastPathsDocument = "sftp-last-paths";

  using ReviewHook = std::function<void(Planner)>;

  // Reads both documents and removes the working copies an earlier run left behind.
  SFTPModel(SFTPClient client, std::shared_ptr<SecretStoring> secrets,
            std::shared_ptr<SFTPSecretBox> box, std::shared_ptr<DataStore> store, bool isSandbox,
            QObject* parent = nullptr);

  [[nodiscard]] const SFTPClient& client() const { return client_; }
  [[nodiscard]] bool isSandbox() const { return isSandbox_; }
  [[nodiscard]] const std::vector<SFTPServer>& servers() const { return servers_; }
  // Every assignment is saved as the servers document.
  void setServers(std::vector<SFTPServer> servers);
  [[nodiscard]] const std::map<std::string, std::string>& lastPaths() const { return lastPaths_; }

  // Set once by the application model; absent until then.
  ReviewHook review;

  // After a remote plan ran: forgets what was read of remote folders, so the next look reads
  // them again.
  QFuture<void> finished(const OperationPlan& plan, const OperationRecord& record);

 signals:
  void serversChanged();

 private:
  SFTPClient client_;
  std::shared_ptr<SecretStoring> secrets_;
  std::shared_ptr<SFTPSecretBox> box_;
  std::shared_ptr<DataStore> store_;
  bool isSandbox_ = false;
  std::vector<SFTPServer> servers_;
  std::map<std::string, std::string> lastPaths_;
};

}  // namespace benchloft
