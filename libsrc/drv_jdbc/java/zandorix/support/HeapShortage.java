package zandorix.support;

/** The failure for want of the VM's heap, as the driver reports it. */
public final class HeapShortage {
    private HeapShortage() {
    }

    /**
     * A failure for want of heap (an OutOfMemoryError, or a failure caused
     * by one) as the failure that says so: how large the heap is, what the
     * row needed where that is known (reading: the bytes of the value being
     * read, 0 when not known; widest: the largest row read before it), and
     * how to give the VM more. Any other failure, and one already said so,
     * as it is.
     */
    public static Throwable heapShortage(Throwable t, long reading, long widest) {
        if (t instanceof java.sql.SQLException && HEAP_STATE.equals(((java.sql.SQLException) t).getSQLState())) return t;
        Throwable oom = t;
        for (int step = 0; oom != null && !(oom instanceof OutOfMemoryError) && step < 8; step++) {
            oom = oom.getCause();
        }
        if (!(oom instanceof OutOfMemoryError)) return t;
        final Runtime vm = Runtime.getRuntime();
        final long mb = 1L << 20;
        final long most = vm.maxMemory();
        final long free = Math.max(0, most - (vm.totalMemory() - vm.freeMemory()));
        final StringBuilder text = new StringBuilder("The Java VM's heap of ").append(most / mb)
                .append(" MB has no room for ");
        if (reading > 0) {
            text.append("a value of ").append((reading + mb - 1) / mb).append(" MB");
        } else {
            text.append("a row of more than the ").append(free / mb).append(" MB it had free");
        }
        if (widest > 0) text.append(" (the largest row read before it took ").append((widest + mb - 1) / mb).append(" MB)");
        final long suggest = Math.max(2 * most, 4 * Math.max(reading, widest));
        text.append(". Give the VM a larger heap with -Xmx in ZDX_JVM_OPTS, for example -Xmx")
                .append((suggest + 1024 * mb - 1) / (1024 * mb)).append("g beside the class path it has")
                .append(" (the VM takes it at the process's first connect)");
        return new java.sql.SQLException(text.toString(), HEAP_STATE, t);
    }

    private static final String HEAP_STATE = "HY001";
}
