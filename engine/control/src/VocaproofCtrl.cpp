#include "vp/control/VocaproofCtrl.h"

#include <utility>

#include <pugixml.hpp>

#include "vp/control/config_file.h"
#include "vp/pipelines/pipelines.h"
#include "vp/platform/system_dir.h"

namespace {

constexpr char kPathSeparator = '/';
// What LastVarianceSimilarity and LastTrajectorySimilarity give when the
// last DoEval returned no score.
constexpr double kNoScoreParts = -1.0;
constexpr const char* kEngineFolder = "/Vocaproof/";

// <system directory>/Vocaproof/, or empty when the environment names no
// system directory: then the engine has no working path until SetPath gives
// one, rather than one relative to the current directory or in the root.
std::string DefaultWorkingPath() {
  const std::string system_dir = vp::SystemDirectory();
  return system_dir.empty() ? std::string() : system_dir + kEngineFolder;
}

}  // namespace

CVocaproofCtrl::CVocaproofCtrl() : m_strPath(DefaultWorkingPath()) {}

CVocaproofCtrl::~CVocaproofCtrl() = default;

long CVocaproofCtrl::AddTrain(const std::string& user_id, const std::string& wave_file) {
  try {
    return vp::Enrol(m_strPath, m_users, user_id, wave_file, [this](long value) { FireProgressTrain(value); });
  } catch (...) {
    return 0;
  }
}

double CVocaproofCtrl::DoEval(const std::string& user_id, const std::string& wave_file) {
  m_lastParts.reset();
  try {
    vp::ScoreParts parts;
    const double score =
        vp::Verify(m_strPath, m_users, user_id, wave_file, [this](long value) { FireProgressEval(value); }, parts);
    if (score > 0.0) m_lastParts = ScoreParts{parts.variance, parts.trajectory};
    return score;
  } catch (...) {
    return 0.0;
  }
}

double CVocaproofCtrl::LastVarianceSimilarity() { return m_lastParts ? m_lastParts->variance : kNoScoreParts; }

double CVocaproofCtrl::LastTrajectorySimilarity() { return m_lastParts ? m_lastParts->trajectory : kNoScoreParts; }

long CVocaproofCtrl::SetPath(const std::string& path) {
  try {
    // Built aside, so that a failure keeps the path as it was.
    std::string stored = path;
    // An empty path becomes "/"; the engine then works under the root folder.
    if (stored.empty() || stored.back() != kPathSeparator) stored += kPathSeparator;
    m_strPath = std::move(stored);
    return 1;
  } catch (...) {
    return 0;
  }
}

long CVocaproofCtrl::RemoveTrain(const std::string& user_id, const std::string& train_file) {
  try {
    if (user_id.empty() || train_file.empty()) return 0;
    const int i = m_users.FindUser(user_id);
    if (i < 0) return 0;
    const auto& files = m_users[i].m_arrFilename;
    for (std::size_t j = 0; j < files.size(); ++j) {
      if (files[j] != train_file) continue;
      m_users.RemoveTrainAt(i, static_cast<int>(j));
      if (m_users[i].m_arrFilename.empty()) m_users.RemoveUserAt(i);
      return 1;
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

long CVocaproofCtrl::RemoveUser(const std::string& user_id) {
  try {
    if (user_id.empty()) return 0;
    const int i = m_users.FindUser(user_id);
    if (i < 0) return 0;
    m_users.RemoveUserAt(i);
    return 1;
  } catch (...) {
    return 0;
  }
}

long CVocaproofCtrl::SaveConfig(const std::string& filename) {
  try {
    m_pXmlDoc.reset();
    m_pXmlDoc = std::make_unique<pugi::xml_document>();
    if (!vp::BuildConfigDocument(m_users, *m_pXmlDoc)) return 0;
    return vp::SaveConfigDocument(*m_pXmlDoc, filename) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

long CVocaproofCtrl::LoadConfig(const std::string& filename) {
  try {
    m_pXmlDoc.reset();
    m_pXmlDoc = std::make_unique<pugi::xml_document>();
    if (!vp::LoadConfigDocument(filename, *m_pXmlDoc)) return 0;
    return vp::AppendUsersFromDocument(*m_pXmlDoc, m_users) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
