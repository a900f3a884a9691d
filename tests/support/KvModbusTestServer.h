#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct _modbus;
struct _modbus_mapping_t;

namespace kvtest {

// A tiny Modbus TCP server on 127.0.0.1 (a free port) that answers one
// connection at a time on a thread of its own: 16 coils, 16 discrete inputs,
// 16 holding registers, and the identification report.
class ModbusTestServer
{
public:
    ModbusTestServer();
    ~ModbusTestServer();
    ModbusTestServer(const ModbusTestServer &) = delete;
    ModbusTestServer &operator=(const ModbusTestServer &) = delete;

    bool listening() const { return m_listen >= 0; }
    int port() const { return m_port; }

    // The first eight coils or discrete inputs as a byte, bit k = point k.
    uint8_t coils();
    void setCoils(uint8_t bits);
    void setInputs(uint8_t bits);
    int connectionsAccepted() const { return m_accepted.load(); }
    int requestsAnswered() const { return m_requests.load(); }
    int connectionsClosed() const { return m_closed.load(); }

private:
    void run();

    _modbus *m_context = nullptr;
    _modbus_mapping_t *m_mapping = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_closed{0};
    std::thread m_thread;
};

} // namespace kvtest
