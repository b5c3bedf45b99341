package org.quorvel.maven;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

import org.apache.maven.artifact.Artifact;
import org.apache.maven.artifact.resolver.filter.ScopeArtifactFilter;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;

/**
 * Wraps the project's artifact and its runtime dependencies (in that order, the class path) into a
 * Windows executable by running {@code quorvel build}. Every option of the builder is a parameter
 * of the same name (--vm-args is vmArgs); a parameter left unset is not passed, so the builder's
 * own default applies. A builder failure fails the build with the builder's message.
 *
 * <p>The builder's table of options names each option's parameter; a field here that is not one of
 * the goal's own ({@link #OWN}) is passed as the option its name spells (vmArgs as --vm-args), and
 * the plugin's test checks the fields against that table. The values are passed as they are: the
 * builder checks them.
 */
@Mojo(name = "build", defaultPhase = LifecyclePhase.PACKAGE, requiresDependencyResolution = ResolutionScope.RUNTIME,
      threadSafe = true)
public class BuildMojo extends AbstractMojo {
    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    /** The quorvel program: a path, or a name looked up on PATH. */
    @Parameter(property = "quorvel.executable", defaultValue = "quorvel")
    private String executable;

    /** The executable to write (the builder's -o). */
    @Parameter(property = "quorvel.output", defaultValue = "${project.build.directory}/${project.build.finalName}.exe")
    private File output;

    /** Skips the goal. */
    @Parameter(property = "quorvel.skip", defaultValue = "false")
    private boolean skip;

    /** Launch flags, comma-separated, as the builder's --flags takes them (quorvel build --help names the words). */
    @Parameter(property = "quorvel.flags")
    private String flags;
    /** Extra VM options, e.g. "-Xmx512m -Dkey=value"; %NAME% is an environment variable, %EXEDIR% the executable's folder. */
    @Parameter(property = "quorvel.vmArgs")
    private String vmArgs;
    /** Extra class-path entries separated by ';', relative to the executable. */
    @Parameter(property = "quorvel.classPath")
    private String classPath;
    /** Oldest Java runtime the application accepts (the builder's default 1.8). */
    @Parameter(property = "quorvel.java")
    private String java;
    /** How the version is named in the "Java ... or higher is required" message. */
    @Parameter(property = "quorvel.javaText")
    private String javaText;
    /**
     * The page where Java can be got (an http or https address): when no runtime is found or it
     * is too old, the launcher's box offers to open it in the user's browser.
     */
    @Parameter(property = "quorvel.javaUrl")
    private String javaUrl;
    /** Splash picture (PNG, GIF or JPEG). */
    @Parameter(property = "quorvel.splash")
    private File splash;
    /** Resource name under which the application finds the splash picture. */
    @Parameter(property = "quorvel.splashName")
    private String splashName;
    /** Application icon: an .ico file or a PNG picture. */
    @Parameter(property = "quorvel.icon")
    private File icon;
    /** File and product version A.B.C.D (the builder's default 1.0.0.0). */
    @Parameter(property = "quorvel.version")
    private String version;
    /** Product name (the builder's default: the executable's name). */
    @Parameter(property = "quorvel.product")
    private String product;
    /** Company name. */
    @Parameter(property = "quorvel.company")
    private String company;
    /** File description (the builder's default: the product name). */
    @Parameter(property = "quorvel.description")
    private String description;
    /** Copyright notice. */
    @Parameter(property = "quorvel.copyright")
    private String copyright;
    /** Main class, when the manifest names none (or to override it). */
    @Parameter(property = "quorvel.mainClass")
    private String mainClass;
    /** Payload kind: payload (one indexed payload, each JAR kept apart, the builder's default) or archives. */
    @Parameter(property = "quorvel.payload")
    private String payload;
    /** Compression threads (the builder's default: one per core). */
    @Parameter(property = "quorvel.threads")
    private String threads;
    /**
     * The order the application loads its classes in, from a real run: the log of
     * java -Xlog:class+load (or -verbose:class), or a class name a line. Those classes lie first
     * in the payload, in that order, so that a start that loads them so reads forward.
     */
    @Parameter(property = "quorvel.classOrder")
    private File classOrder;
    /** Writes the JARs as real files to the user's cache at the first start and runs from them, checked at every start. */
    @Parameter(property = "quorvel.classPathFiles", defaultValue = "false")
    private boolean classPathFiles;
    /** With payload archives: a JDK 8 to 13 pack200 program, to store the classes as a Pack200 archive. */
    @Parameter(property = "quorvel.pack200")
    private File pack200;
    /** Launcher architecture, x86 or x64 (the builder's default x86). */
    @Parameter(property = "quorvel.arch")
    private String arch;
    /** Launcher executable to use instead of the one next to quorvel. */
    @Parameter(property = "quorvel.launcher")
    private File launcher;
    /** A console program: output on the console it runs in, failures on standard error too. */
    @Parameter(property = "quorvel.console", defaultValue = "false")
    private boolean console;
    /** Reads no APP.vmoptions file, beside the executable or in the user's folder: the VM options stay as built. */
    @Parameter(property = "quorvel.noVmoptionsFile", defaultValue = "false")
    private boolean noVmoptionsFile;
    /** Prints nothing on success. */
    @Parameter(property = "quorvel.quiet", defaultValue = "false")
    private boolean quiet;
    /** Signing key: a PKCS#12 file, or a PEM private key with signCert. */
    @Parameter(property = "quorvel.signKey")
    private File signKey;
    /** PEM certificate of a PEM signing key. */
    @Parameter(property = "quorvel.signCert")
    private File signCert;
    /** File whose first line is the signing password. */
    @Parameter(property = "quorvel.signPasswordFile")
    private File signPasswordFile;
    /** Name of the environment variable that holds the signing password. */
    @Parameter(property = "quorvel.signPasswordEnv")
    private String signPasswordEnv;
    /** RFC 3161 time-stamp server. */
    @Parameter(property = "quorvel.timestamp")
    private String timestamp;

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        if (skip) {
            getLog().info("quorvel: skipped");
            return;
        }
        List<String> command = new ArrayList<>();
        command.add(executable);
        command.add("build");
        for (File entry : classPathFiles()) command.add(entry.getPath());
        command.add("-o");
        command.add(output.getPath());
        for (Map.Entry<String, Object> option : options().entrySet()) {
            Object value = option.getValue();
            if (value instanceof Boolean) {
                if ((Boolean) value) command.add(option.getKey());
            } else if (value != null) {
                command.add(option.getKey());
                command.add(value instanceof File ? ((File) value).getPath() : value.toString());
            }
        }
        File folder = output.getAbsoluteFile().getParentFile();
        if (folder != null && !folder.isDirectory() && !folder.mkdirs())
            throw new MojoFailureException("quorvel: cannot make the folder " + folder);
        run(command);
    }

    /** The goal's own parameters; every other field is an option of the builder. */
    private static final Set<String> OWN = new HashSet<>(Arrays.asList("project", "executable", "output", "skip"));

    /** The builder's options by name (--vm-args for the field vmArgs), with their values (null or false: not given). */
    private Map<String, Object> options() throws MojoExecutionException {
        Map<String, Object> o = new TreeMap<>();
        for (Field field : BuildMojo.class.getDeclaredFields()) {
            if (Modifier.isStatic(field.getModifiers()) || OWN.contains(field.getName())) continue;
            try {
                o.put("--" + field.getName().replaceAll("([A-Z])", "-$1").toLowerCase(Locale.ROOT), field.get(this));
            } catch (IllegalAccessException e) {
                throw new MojoExecutionException("quorvel: cannot read the parameter " + field.getName(), e);
            }
        }
        return o;
    }

    /**
     * The project's packaged artifact, then its compile and runtime dependencies in resolution
     * order. The dependency JARs are copied into quorvel-lib next to the artifact: the builder
     * names a JAR by its path relative to the main JAR's folder, so the executable records
     * "quorvel-lib/NAME.jar" instead of a path into this machine's repository, and the same
     * project gives the same executable wherever it is built.
     */
    private List<File> classPathFiles() throws MojoFailureException {
        File artifact = project.getArtifact().getFile();
        if (artifact == null || !artifact.isFile())
            throw new MojoFailureException("quorvel: the project " + project.getArtifactId() + " has no packaged JAR yet:"
                + " run the goal in the package phase, after the jar (packaging " + project.getPackaging() + ")");
        File lib = new File(artifact.getAbsoluteFile().getParentFile(), "quorvel-lib");
        emptyFolder(lib);
        List<File> files = new ArrayList<>();
        files.add(artifact);
        Set<String> names = new HashSet<>();
        ScopeArtifactFilter runtime = new ScopeArtifactFilter(Artifact.SCOPE_RUNTIME);
        for (Artifact a : project.getArtifacts()) {
            if (!runtime.include(a) || !a.getArtifactHandler().isAddedToClasspath()) continue;
            File file = a.getFile();
            if (file == null)
                throw new MojoFailureException("quorvel: the dependency " + a.getId() + " has no resolved file");
            if (file.isDirectory()) {  // a module of the same build, not packaged: its classes folder
                files.add(file);
                continue;
            }
            String name = file.getName();
            if (!names.add(name)) name = a.getGroupId() + "." + name;
            names.add(name);
            File copy = new File(lib, name);
            try {
                Files.copy(file.toPath(), copy.toPath(), StandardCopyOption.REPLACE_EXISTING);
            } catch (IOException e) {
                throw new MojoFailureException("quorvel: cannot copy " + file + " to " + copy + ": " + e.getMessage());
            }
            files.add(copy);
        }
        return files;
    }

    /** Makes the folder, or empties it of the JARs an earlier build copied there. */
    private static void emptyFolder(File folder) throws MojoFailureException {
        if (!folder.isDirectory() && !folder.mkdirs()) throw new MojoFailureException("quorvel: cannot make the folder " + folder);
        File[] old = folder.listFiles();
        for (File f : old == null ? new File[0] : old)
            if (f.isFile() && !f.delete()) throw new MojoFailureException("quorvel: cannot remove " + f);
    }

    /** Runs the builder without a shell; its output goes to the build log, its failure fails the build. */
    private void run(List<String> command) throws MojoFailureException {
        getLog().debug("quorvel: running " + command);
        Process process;
        try {
            process = new ProcessBuilder(command).redirectErrorStream(true).start();
        } catch (IOException e) {
            throw new MojoFailureException("quorvel: cannot run the quorvel program \"" + executable + "\" (" + e.getMessage()
                + "); set <executable> or -Dquorvel.executable to its path");
        }
        String said;
        int code;
        try {
            process.getOutputStream().close();
            said = readAll(process.getInputStream()).trim();
            code = process.waitFor();
        } catch (IOException e) {
            throw new MojoFailureException("quorvel: lost the builder's output: " + e.getMessage());
        } catch (InterruptedException e) {
            process.destroy();
            Thread.currentThread().interrupt();
            throw new MojoFailureException("quorvel: interrupted");
        }
        if (code != 0) throw new MojoFailureException(said.isEmpty() ? "quorvel: the builder ended with code " + code : said);
        for (String line : said.split("\n")) if (!line.isEmpty()) getLog().info(line);
    }

    private static String readAll(InputStream in) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        for (int n; (n = in.read(buffer)) > 0; ) out.write(buffer, 0, n);
        return new String(out.toByteArray(), StandardCharsets.UTF_8);
    }
}
