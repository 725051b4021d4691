// What the install pipeline's steps gather from the installer's process-wide objects: the
// installer state (CUIHelp), the install-info answer (HttpInstallInfo) and dat.ini, read through
// the configuration store (CInstallerConfig). A test sets them for the machine folder it has just
// made; when the object goes away the fields get their earlier values back, so the cases of one
// test binary pass in any order. (The store keeps pointing at the test's dat.ini, which goes with
// the machine folder: later lookups give their defaults until the next Load.)
#pragma once
#include <string>

#include "common/TempMachine.h"
#include "core/InstallerConfig.h"
#include "core/UIHelp.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"
#include "service_client/HttpInstallInfo.h"

namespace qvtest {

struct PipelineInputs {
  std::wstring installPath;  // CUIHelp.installPath
  std::wstring clientExe;    // CUIHelp.clientExe
  std::wstring version;      // HttpInstallInfo.version
  std::wstring datIni;       // dat.ini as start-up writes it into the temporary folder
};

class InstallerInputs {
 public:
  explicit InstallerInputs(const PipelineInputs& inputs) {
    std::string bytes;  // dat.ini is stored in the ANSI code page
    platform::WideToMultiByte(platform::CP_ACP, inputs.datIni, bytes);
    WriteHostFile(*platform::ToHostPath(platform::GetTempPath() + L"dat.ini"), bytes);
    CInstallerConfig::Instance()->Load(false);
    state_->installPath = inputs.installPath;
    state_->clientExe = inputs.clientExe;
    info_->version = inputs.version;
  }
  ~InstallerInputs() {
    state_->installPath = installPath_;
    state_->clientExe = clientExe_;
    info_->version = version_;
  }
  InstallerInputs(const InstallerInputs&) = delete;
  InstallerInputs& operator=(const InstallerInputs&) = delete;

 private:
  CUIHelp* state_ = CUIHelp::Instance();
  HttpInstallInfo* info_ = HttpInstallInfo::Instance();
  std::wstring installPath_ = state_->installPath;
  std::wstring clientExe_ = state_->clientExe;
  std::wstring version_ = info_->version;
};

}  // namespace qvtest
