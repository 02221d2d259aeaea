#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

struct mosquitto;
struct mosquitto_message;

namespace station {

struct BrokerConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString caFile; // TLS with this CA when set
    QString user;
    QString password;
    int keepAliveSeconds = 10;
    // Tries again after 1, 2, 4, 4, ... s: a station is back on the link within seconds of
    // its broker, and a broker that is away is asked no more than every 4 s.
    int reconnectMinSeconds = 1;
    int reconnectMaxSeconds = 4;
};

// A client of the broker through libmosquitto's C API. Its network loop runs in
// libmosquitto's own thread (mosquitto_loop_start), which also reconnects with an
// exponentially growing pause; its callbacks are handed to this object's thread as
// queued calls, so the signals arrive on the thread that owns the client. The session
// is persistent (clean_session off, client id = station id) and every message is QoS 1,
// so the broker keeps what was sent to a station while it was away.
class MqttClient : public QObject {
    Q_OBJECT
public:
    MqttClient(QString clientId, BrokerConfig config, QObject* parent = nullptr);
    ~MqttClient() override;
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Starts connecting; false with a reason when the client cannot even be set up (a
    // broker that is down is no failure: the client keeps trying).
    bool Start(QString* error = nullptr);
    void Stop();

    // Subscribed now and again after every reconnect.
    void Subscribe(const QString& topic);
    // QoS 1 works while disconnected too: libmosquitto keeps the message in memory
    // until the link is back (and loses it if the program ends). QoS 0 is for what is
    // worthless later (clock exchanges): the broker does not keep it for absent clients.
    bool Publish(const QString& topic, const QByteArray& payload, int qos = 1);

    bool IsConnected() const { return connected_; }
    QDateTime DisconnectedSince() const { return since_; }

signals:
    void connected();
    void disconnected(const QDateTime& since);
    void message(const QString& topic, const QByteArray& payload);
    // The broker answered but refused us (a wrong password, an unknown user).
    void connectionRefused(const QString& reason);

private:
    static void OnConnect(mosquitto* mosq, void* self, int rc);
    static void OnDisconnect(mosquitto* mosq, void* self, int rc);
    static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    void HandleConnected(int rc);
    void HandleDisconnected();

    QString clientId_;
    BrokerConfig config_;
    mosquitto* mosq_ = nullptr;
    bool started_ = false;
    bool connected_ = false;
    QDateTime since_;
    QStringList topics_;
};

} // namespace station
