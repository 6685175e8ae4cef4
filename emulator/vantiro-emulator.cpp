// Placeholder until the emulator lands.
#include "vantiro-emulator.hpp"

struct VantiroEmulator::Private {};

VantiroEmulator::VantiroEmulator(QObject *parent) : QObject(parent), d(std::make_unique<Private>()) {}
VantiroEmulator::~VantiroEmulator() = default;
bool VantiroEmulator::listen(quint16, const QHostAddress &) { return false; }
quint16 VantiroEmulator::port() const { return 0; }
QUrl VantiroEmulator::baseUrl() const { return QUrl(); }
QList<VantiroEmulator::RecordedRequest> VantiroEmulator::requests() const { return {}; }
QList<VantiroEmulator::RecordedRequest> VantiroEmulator::requestsTo(const QByteArray &, const QByteArray &) const { return {}; }
void VantiroEmulator::clearRequests() {}
void VantiroEmulator::scriptNext(const QByteArray &, const QByteArray &, const ScriptedReply &) {}
QString VantiroEmulator::demoEmail() const { return {}; }
QString VantiroEmulator::demoPassword() const { return {}; }
QString VantiroEmulator::demoToken() const { return {}; }
void VantiroEmulator::setChannels(const QJsonArray &) {}
QJsonArray VantiroEmulator::channels() const { return {}; }
void VantiroEmulator::setChat(const QJsonArray &, const QJsonArray &) {}
void VantiroEmulator::setRelease(const QJsonObject &) {}
void VantiroEmulator::setIngest(const QJsonObject &) {}
bool VantiroEmulator::streamActive() const { return false; }
bool VantiroEmulator::RecordedRequest::hasHeader(const QByteArray &) const { return false; }
QByteArray VantiroEmulator::RecordedRequest::header(const QByteArray &) const { return {}; }
QJsonObject VantiroEmulator::RecordedRequest::json() const { return {}; }
