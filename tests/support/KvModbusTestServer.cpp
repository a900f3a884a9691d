/*
 * Answers Modbus TCP requests on a background thread while tests set and read the points. The
 * constructor listens first, learns its port and then starts run(), which serves a client until it
 * leaves or m_stop is set. m_mutex keeps the tests' access to the mapping apart from replies, and
 * the counters are atomic so they can be read without it.
 */
#include "KvModbusTestServer.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvtest {

ModbusTestServer::ModbusTestServer()
{
    // Port 0 lets the system pick a free port, which getsockname then reports.
    m_context = modbus_new_tcp("127.0.0.1", 0);
    m_mapping = modbus_mapping_new(16, 16, 16, 0);
    if (!m_context || !m_mapping)
        return;
    m_listen = modbus_tcp_listen(m_context, 16);
    if (m_listen < 0)
        return;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(m_listen, reinterpret_cast<sockaddr *>(&bound), &length) == 0)
        m_port = ntohs(bound.sin_port);
    m_thread = std::thread(&ModbusTestServer::run, this);
}

ModbusTestServer::~ModbusTestServer()
{
    // The thread uses the socket, mapping and context, so it must have ended before they are
    // released. It is not joinable if the constructor returned early.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_mapping)
        modbus_mapping_free(m_mapping);
    if (m_context)
        modbus_free(m_context);
}

uint8_t ModbusTestServer::coils()
{
    std::lock_guard lock(m_mutex);
    return modbus_get_byte_from_bits(m_mapping->tab_bits, 0, 8);
}

void ModbusTestServer::setCoils(uint8_t bits)
{
    std::lock_guard lock(m_mutex);
    modbus_set_bits_from_byte(m_mapping->tab_bits, 0, bits);
}

void ModbusTestServer::setInputs(uint8_t bits)
{
    std::lock_guard lock(m_mutex);
    modbus_set_bits_from_byte(m_mapping->tab_input_bits, 0, bits);
}

void ModbusTestServer::run()
{
    // Short polls so that the destructor never waits long.
    while (!m_stop) {
        pollfd listenPoll{m_listen, POLLIN, 0};
        if (poll(&listenPoll, 1, 20) <= 0)
            continue;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        ++m_accepted;
        modbus_set_socket(m_context, client);
        while (!m_stop) {
            pollfd clientPoll{client, POLLIN, 0};
            if (poll(&clientPoll, 1, 20) <= 0)
                continue;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            const int length = modbus_receive(m_context, query);
            // Zero means a query to ignore, not a closed connection, so the client is kept.
            if (length == 0)
                continue;
            if (length < 0)
                break; // closed by the client
            std::lock_guard lock(m_mutex);
            modbus_reply(m_context, query, length, m_mapping);
            // Counted after the reply is sent, so a client can hold its answer briefly before the
            // count rises.
            ++m_requests;
        }
        ::close(client);
        modbus_set_socket(m_context, -1);
        ++m_closed;
    }
}

} // namespace kvtest
