package zandorix.bench;

import java.nio.file.Files;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.DriverManager;

/**
 * The plain JDBC side of the connect benchmark, a Java process of its own:
 *   java zandorix.bench.ConnectPeer URL USER PASSWORD ROUNDS
 * connects once and prints "connected" (the caller times the process's start
 * up to that line), then connects and disconnects ROUNDS times and prints
 * "later_ms=" (the mean) and "peak_kb=" (the process's peak resident size).
 */
public final class ConnectPeer {
    private ConnectPeer() {
    }

    public static void main(String[] args) throws Exception {
        try (Connection first = DriverManager.getConnection(args[0], args[1], args[2])) {
            System.out.println("connected");
            System.out.flush();
            int rounds = Integer.parseInt(args[3]);
            long t0 = System.nanoTime();
            for (int i = 0; i < rounds; i++) {
                try (Connection c = DriverManager.getConnection(args[0], args[1], args[2])) {
                    c.getAutoCommit();
                }
            }
            System.out.println("later_ms=" + (System.nanoTime() - t0) / 1e6 / rounds);
        }
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmHWM:")) System.out.println("peak_kb=" + line.replaceAll("[^0-9]", ""));
        }
    }
}
