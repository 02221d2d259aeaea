/*
 * Wraps one libmosquitto client whose network thread reports connects, disconnects and messages
 * through static callbacks that post queued calls back to this object's thread. There,
 * HandleConnected and HandleDisconnected keep connected_ and since_ up to date and emit the
 * signals. Start builds the handle and the loop thread, and Stop tears both down; the destructor
 * calls Stop. Topics passed to Subscribe are kept in topics_ and subscribed again on every
 * accepted CONNACK. Publish works whenever a handle exists, connected or not.
 */
#include "MqttClient.h"

#include <QDebug>
#include <QFile>
#include <QMetaObject>
#include <mosquitto.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// call_once makes the library init run once per process, however many clients are built.
void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

MqttClient::MqttClient(QString clientId, BrokerConfig config, QObject* parent)
    : QObject(parent), clientId_(std::move(clientId)), config_(std::move(config)),
      since_(QDateTime::currentDateTime()) {
    InitLibraryOnce();
}

MqttClient::~MqttClient() {
    Stop();
}

bool MqttClient::Start(QString* error) {
    // Stop resets mosq_ and started_, so a failed Start leaves the object as it was before and
    // Start may be called again.
    const auto fail = [&](const QString& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        qWarning().noquote() << u"Broker:"_s << reason;
        Stop();
        return false;
    };
    // A second Start is a no-op that reports success.
    if (started_) {
        return true;
    }
    // The false turns clean_session off, and this is the userdata that the static callbacks cast
    // back to the client.
    mosq_ = mosquitto_new(clientId_.toUtf8().constData(), false, this);
    if (mosq_ == nullptr) {
        return fail(u"Client nicht angelegt"_s);
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Small messages must not wait for the next segment: the clock exchange and the
    // latency of an impulse depend on it.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
    // The final true makes the pause grow exponentially between the minimum and maximum seconds.
    mosquitto_reconnect_delay_set(mosq_, static_cast<unsigned>(config_.reconnectMinSeconds),
                                  static_cast<unsigned>(config_.reconnectMaxSeconds), true);
    if (!config_.user.isEmpty()) {
        const QByteArray user = config_.user.toUtf8();
        const QByteArray password = config_.password.toUtf8();
        // An empty password is passed as null, so only the user name is sent.
        if (mosquitto_username_pw_set(
                mosq_, user.constData(),
                config_.password.isEmpty() ? nullptr : password.constData()) != MOSQ_ERR_SUCCESS) {
            return fail(u"Benutzername abgelehnt"_s);
        }
    }
    if (!config_.caFile.isEmpty()) {
        // Checking the file first gives the operator a clear reason instead of a bare library
        // code.
        if (!QFile::exists(config_.caFile)) {
            return fail(u"CA-Datei \"%1\" fehlt"_s.arg(config_.caFile));
        }
        const QByteArray ca = QFile::encodeName(config_.caFile);
        const int rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return fail(u"TLS: %1"_s.arg(QString::fromUtf8(mosquitto_strerror(rc))));
        }
    }
    // The loop thread first, so that a broker that is down at the start is retried.
    int rc = mosquitto_loop_start(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
        return fail(u"Netzwerk-Thread: %1"_s.arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    // Set before connecting, so that a fail() below also stops the loop thread that is already
    // running.
    started_ = true;
    rc = mosquitto_connect_async(mosq_, config_.host.toUtf8().constData(), config_.port,
                                 config_.keepAliveSeconds);
    // Invalid arguments will not improve on retry, so they abort the start; any other error leaves
    // the retrying to the loop.
    if (rc == MOSQ_ERR_INVAL) {
        return fail(u"Verbinden: %1"_s.arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        // A broker that is down or a handshake that failed: the loop keeps trying.
        qWarning().noquote() << u"Broker nicht erreicht:"_s
                             << QString::fromUtf8(mosquitto_strerror(rc));
    }
    return true;
}

void MqttClient::Stop() {
    if (mosq_ == nullptr) {
        return;
    }
    if (started_) {
        // The disconnect lets the loop thread end, and loop_stop with force false waits for it
        // before the handle is destroyed.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        started_ = false;
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    // disconnected is emitted only when the link was up, so stopping an idle client emits nothing.
    if (connected_) {
        connected_ = false;
        since_ = QDateTime::currentDateTime();
        emit disconnected(since_);
    }
}

// A topic is stored once, even if Subscribe is called twice; it is sent now only on a live link,
// otherwise at the next connect.
void MqttClient::Subscribe(const QString& topic) {
    if (!topics_.contains(topic)) {
        topics_ << topic;
    }
    if (mosq_ != nullptr && connected_) {
        mosquitto_subscribe(mosq_, nullptr, topic.toUtf8().constData(), 1);
    }
}

// Returns false only without a handle or for errors other than the missing link.
bool MqttClient::Publish(const QString& topic, const QByteArray& payload, int qos) {
    if (mosq_ == nullptr) {
        return false;
    }
    const int rc =
        mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), qos, false);
    // Without a link libmosquitto still queues a QoS 1 message and sends it later.
    return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN;
}

// Runs on libmosquitto's thread; using the client as context makes the lambda run on the client's
// own thread.
void MqttClient::OnConnect(mosquitto* /*mosq*/, void* self, int rc) {
    auto* client = static_cast<MqttClient*>(self);
    QMetaObject::invokeMethod(
        client, [client, rc] { client->HandleConnected(rc); }, Qt::QueuedConnection);
}

void MqttClient::OnDisconnect(mosquitto* /*mosq*/, void* self, int /*rc*/) {
    auto* client = static_cast<MqttClient*>(self);
    QMetaObject::invokeMethod(
        client, [client] { client->HandleDisconnected(); }, Qt::QueuedConnection);
}

// Topic and payload are copied here, on the network thread, so the queued lambda never reads the
// library's message.
void MqttClient::OnMessage(mosquitto* /*mosq*/, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    const QString topic = QString::fromUtf8(message->topic);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(
        client, [client, topic, payload] { emit client->message(topic, payload); },
        Qt::QueuedConnection);
}

// A queued call that arrives after Stop finds no handle and is dropped. A refusal emits
// connectionRefused and leaves connected_ as it was.
void MqttClient::HandleConnected(int rc) {
    if (mosq_ == nullptr) {
        return;
    }
    if (rc != 0) {
        const QString reason = QString::fromUtf8(mosquitto_connack_string(rc));
        qWarning().noquote() << u"Broker lehnt die Verbindung ab:"_s << reason;
        emit connectionRefused(reason);
        return;
    }
    for (const QString& topic : std::as_const(topics_)) {
        mosquitto_subscribe(mosq_, nullptr, topic.toUtf8().constData(), 1);
    }
    // Resubscribing happens on every connect, but connected is emitted only on the change from
    // down to up.
    if (!connected_) {
        connected_ = true;
        emit connected();
    }
}

void MqttClient::HandleDisconnected() {
    if (!connected_) {
        return;
    }
    connected_ = false;
    since_ = QDateTime::currentDateTime();
    emit disconnected(since_);
}

} // namespace station
