#include "shell/win32/network_watch.h"

// In this order: iphlpapi.h needs the socket address types.
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>

namespace kestrane::shell::win32 {
namespace {

void NETIOAPI_API_ on_change(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
  static_cast<NetworkWatch*>(context)->notify();
}

}  // namespace

NetworkWatch::NetworkWatch(MainThread& main, std::function<void()> changed)
    : main_(main), changed_(std::move(changed)) {
  // Without notifications the app still works; it only hears of changes later.
  if (::NotifyIpInterfaceChange(AF_UNSPEC, on_change, this, FALSE, &notification_) != NO_ERROR)
    notification_ = nullptr;
}

NetworkWatch::~NetworkWatch() {
  // Returns once no callback runs any more.
  if (notification_)
    ::CancelMibChangeNotify2(notification_);
}

void NetworkWatch::notify() {
  main_.post([this] { changed_(); });
}

}  // namespace kestrane::shell::win32
