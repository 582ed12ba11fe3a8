// A bare Java VM for scripts/bench_process.sh: prints a line and ends, or
// with "wait" prints "ready" and stays idle until its standard input ends.
public class JavaHello {
    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("wait")) {
            System.out.println("ready");
            System.out.flush();
            while (System.in.read() >= 0) {
            }
            return;
        }
        System.out.println("hello");
    }
}
